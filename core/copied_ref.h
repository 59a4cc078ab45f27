// CopiedRef: a shared object that its holder copies when it is copied.
//
// A cache held by a value (a font face, a text shaper) must not be shared by
// two copies of that value: each may draw on its own thread. The holder
// keeps the cache behind a shared pointer so that moves are cheap, and a
// copy of the holder starts with T::copy() of it. A holder moved from gets a
// new, empty object when next used.
#pragma once

#include <memory>

namespace core {

template <typename T>
class CopiedRef {
 public:
  CopiedRef() : m_object(std::make_shared<T>()) {}
  CopiedRef(const CopiedRef& other) : m_object(other->copy()) {}
  CopiedRef& operator=(const CopiedRef& other) {
    if (this != &other) m_object = other->copy();
    return *this;
  }
  CopiedRef(CopiedRef&&) noexcept = default;
  CopiedRef& operator=(CopiedRef&&) noexcept = default;

  T& operator*() const { return *ensure(); }
  T* operator->() const { return ensure().get(); }

 private:
  const std::shared_ptr<T>& ensure() const {
    if (!m_object) m_object = std::make_shared<T>();
    return m_object;
  }
  mutable std::shared_ptr<T> m_object;
};

}  // namespace core
