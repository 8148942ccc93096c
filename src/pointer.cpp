// The mouse pointer: its picture, drawn in the pointer colours of ctable.
#include "zekto.h"

// White arrow with a black outline; 1 outline, 2 fill, 0 clear.
const char mc[POINTER_H][POINTER_W] = {
    {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 2, 1, 0, 0, 0, 0, 0, 0},
    {1, 2, 2, 2, 1, 0, 0, 0, 0, 0}, {1, 2, 2, 2, 2, 1, 0, 0, 0, 0}, {1, 2, 2, 2, 2, 2, 1, 0, 0, 0},
    {1, 2, 2, 2, 2, 2, 2, 1, 0, 0}, {1, 2, 2, 2, 2, 2, 2, 2, 1, 0}, {1, 2, 2, 2, 2, 2, 2, 2, 2, 1},
    {1, 2, 2, 2, 2, 2, 1, 1, 1, 1}, {1, 2, 2, 1, 2, 2, 1, 0, 0, 0}, {1, 2, 1, 0, 1, 2, 2, 1, 0, 0},
    {1, 1, 0, 0, 1, 2, 2, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 2, 2, 1, 0}, {0, 0, 0, 0, 0, 1, 2, 2, 1, 0},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
};

void initPointer()
{
    // Made once: the pointer lasts as long as the program, also when the
    // mode is set again (the image fuzzer does so for every input).
    static GrCursor *pointer = nullptr;
    if (!pointer)
        pointer = GrBuildCursor(&mc[0][0], POINTER_W, POINTER_W, POINTER_H, POINTER_HOTX,
                                POINTER_HOTY, ctable);
    GrMouseInitN(MOUSE_QUEUE);
    GrMouseSetCursor(pointer);
}
