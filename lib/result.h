// How a library function that can fail says so: it returns Result<T>, which
// holds either the value or a Failure saying why not. One form for every
// such function, so a caller never has to guess where the reason went.
// A lookup that simply finds nothing (a name with no entry, a search with
// no match) is not a failure and returns std::optional instead.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace zekto
{

struct Failure {
    // One line in the user's words, without the program's name or a place:
    // "41 is given twice (first on line 3)".
    std::string what;
    // Where in the input it is, as the function documents it (a line counted
    // from 1, or a byte offset); 0 when it is about no one place.
    uint64_t where = 0;
    // For callers that act on the kind of failure: a value of the function's
    // own enum, as it documents; 0 when it has only one kind.
    int kind = 0;
};

inline Failure fail(std::string what, uint64_t where = 0, int kind = 0)
{
    return Failure{std::move(what), where, kind};
}

template <typename T> class [[nodiscard]] Result
{
  public:
    Result(T value) : held(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : held(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const
    {
        return held.index() == 0;
    }
    explicit operator bool() const
    {
        return ok();
    }

    // The value; only when ok().
    T &value()
    {
        return std::get<0>(held);
    }
    const T &value() const
    {
        return std::get<0>(held);
    }
    T &operator*()
    {
        return value();
    }
    const T &operator*() const
    {
        return value();
    }
    T *operator->()
    {
        return &value();
    }
    const T *operator->() const
    {
        return &value();
    }

    // Why not; only when !ok().
    const Failure &failure() const
    {
        return std::get<1>(held);
    }

  private:
    std::variant<T, Failure> held;
};

// The result of a function that gives nothing back but can fail.
struct Done {
};
using Status = Result<Done>;

} // namespace zekto
