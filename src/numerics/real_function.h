#pragma once
// A real function of one real, as the root finder and the quadrature rules receive it:
// it takes its argument by reference (float&) and returns a float. A non-owning view of
// any callable, so a lambda that reaches the model state can be passed without copying it.

#include <memory>
#include <type_traits>

namespace kalvo {

class RealFunction {
public:
  template <class Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, RealFunction> &&
           std::is_invocable_r_v<float, Callable &, float &>)
      RealFunction(Callable &fn) // NOLINT(google-explicit-constructor): views are passed implicitly
      : object_(std::addressof(fn)),
        call_([](void *object, float &x) -> float { return (*static_cast<Callable *>(object))(x); }) {}

  float operator()(float &x) const { return call_(object_, x); }

private:
  void *object_;
  float (*call_)(void *, float &);
};

} // namespace kalvo
