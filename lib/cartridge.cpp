#include "cartridge.h"

namespace zekto
{

uint64_t copierHeaderSize(uint64_t size)
{
    return size % 1024 == 512 ? 512 : 0;
}

} // namespace zekto
