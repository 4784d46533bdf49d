// The request-scoped server object: what every service of one request shares
// (the user cache, SQL time, the request's front end objects).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TxQELServerObject {
 public:
  TxQELServerObject();
  virtual ~TxQELServerObject();
  TxQELServerObject(const TxQELServerObject&) = delete;
  TxQELServerObject& operator=(const TxQELServerObject&) = delete;

  // The handle by which request documents name this object.
  const std::string& Handle() const { return handle_; }

  void Set_StartServer(std::string name) { startServer_ = std::move(name); }
  const std::string& Get_StartServer() const { return startServer_; }

  bool UserCache_Has(std::string_view key) const;
  std::string UserCache_Get(std::string_view key) const;
  void UserCache_InsertOrUpdate(std::string_view key, std::string_view value);
  void UserCache_Delete(std::string_view key);
  // Deletes every entry whose key begins with prefix.
  void UserCache_DeleteWithPrefix(std::string_view prefix);

  // Cookies the request sets, as "Set-Cookie" header values; a later value of
  // the same cookie name replaces the earlier one. The front end sends them.
  void SetCookieField(std::string_view cookieName, std::string headerValue);
  std::vector<std::string> CookieFields() const;
  // The request's server variables ("HTTP_HOST" ...), filled by the front end.
  void SetServerVariable(std::string_view name, std::string_view value);
  // A value kept in place (the request's block): a long query is not copied.
  void SetServerVariable(std::string_view name, std::shared_ptr<const std::string> value);
  std::string ServerVariable(std::string_view name) const;

  // Milliseconds spent in statements during the request.
  std::atomic<std::int64_t> SQLTime{0};

 private:
  std::string handle_;
  std::string startServer_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> userCache_;
  std::vector<std::pair<std::string, std::string>> cookies_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> serverVariables_;
};
