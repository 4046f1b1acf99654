// The header's pointer types must be the entry points' own signatures with every reference
// turned into the pointer it is in the ABI; a typedef that drifts from its declaration would
// let a C host call an entry point with the wrong arguments. Compiled as C++11, so the header's
// fallbacks for older compilers are built too.
#include <type_traits>

#include "quintrel/quintrel.h"

namespace {

template <class T>
struct AsPointer {
  using type = T;
};
template <class T>
struct AsPointer<T&> {
  using type = T*;
};

template <class F>
struct AsCHost;
template <class R, class... Args>
struct AsCHost<R (*)(Args...)> {
  using type = R (*)(typename AsPointer<Args>::type...);
};

static_assert(std::is_same<AsCHost<decltype(&Open_yyy)>::type, QuintrelOpenFn>::value, "Open_yyy");
static_assert(std::is_same<AsCHost<decltype(&Close_yyy)>::type, QuintrelCloseFn>::value, "Close_yyy");
static_assert(std::is_same<AsCHost<decltype(&Set_yyy)>::type, QuintrelSetFn>::value, "Set_yyy");
static_assert(std::is_same<AsCHost<decltype(&Get_yyy)>::type, QuintrelGetFn>::value, "Get_yyy");
static_assert(std::is_same<AsCHost<decltype(&Check_yyy)>::type, QuintrelCheckFn>::value, "Check_yyy");
static_assert(std::is_same<AsCHost<decltype(&zCompare_yyy)>::type, QuintrelCompareFn>::value,
              "zCompare_yyy");

}  // namespace
