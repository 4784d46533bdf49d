// Process-wide named values and objects, and the handle table through which
// services of one process pass object references to each other.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

// Base of the process-wide objects kept by name.
class TxQELGlobalClass {
 public:
  virtual ~TxQELGlobalClass() = default;
};

std::string xQELGlobalVariablesServices_Get(std::string_view name, std::string_view def = {});
void xQELGlobalVariablesServices_Set(std::string_view name, std::string_view value);

namespace xqel {

std::shared_ptr<TxQELGlobalClass> ObjectsGetOrCreate(std::string_view name,
                                                     const std::function<std::shared_ptr<TxQELGlobalClass>()>& make);
std::shared_ptr<TxQELGlobalClass> ObjectsGet(std::string_view name);
void ObjectsFree(std::string_view name);
void ObjectsFreeAll();
// The exclusive object lock, for objects that must be made and filled at once.
std::recursive_mutex& ObjectsExclusiveLock();

// Handles are random texts that name live objects of this process; a text that
// came from outside (or names a freed object) resolves to nothing.
std::string HandleRegister(void* object, std::type_index type);
void* HandleResolve(std::string_view text, std::type_index type);
void HandleUnregister(std::string_view text);
void HandleUnregisterObject(const void* object);
std::size_t HandleCount();

template <class T>
std::string HandleFor(T* object) {
  return object ? HandleRegister(object, typeid(T)) : std::string();
}
template <class T>
T* HandleGet(std::string_view text) {
  return static_cast<T*>(HandleResolve(text, typeid(T)));
}

// A handle that lives as long as this guard.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  template <class T>
  explicit ScopedHandle(T* object) : text_(HandleFor(object)) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& o) noexcept : text_(std::move(o.text_)) { o.text_.clear(); }
  ScopedHandle& operator=(ScopedHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      text_ = std::move(o.text_);
      o.text_.clear();
    }
    return *this;
  }
  const std::string& Text() const { return text_; }
  void Reset() {
    if (!text_.empty()) HandleUnregister(text_);
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace xqel

// Gets the object of that name or makes it with T's default constructor.
template <class T>
std::shared_ptr<T> xQELObjects_GetOrCreate(std::string_view name) {
  return std::static_pointer_cast<T>(
      xqel::ObjectsGetOrCreate(name, [] { return std::static_pointer_cast<TxQELGlobalClass>(std::make_shared<T>()); }));
}
