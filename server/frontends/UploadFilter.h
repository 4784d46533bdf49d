// The upload filter: decides whether a multipart/form-data text may reach the
// ASP front end, and turns the first uploaded text file from UTF-16 or
// UTF-8-with-mark into plain UTF-8.
#pragma once

#include <string>
#include <string_view>

// Texts of this size or more are refused.
inline constexpr std::size_t kMaxUploadBytes = 150001;

// Why an upload is refused; None when it may pass.
enum class TxQELUploadRefusal { None, TooLarge, RefusedType };
TxQELUploadRefusal UploadRefusal(std::string_view text);

// The text to pass on, or an empty text when the upload is refused.
std::string FilterUploadBody(std::string_view text);

// Is the extension (with its dot, any case) one of the refused ones?
bool IsRefusedUploadExtension(std::string_view extension);
