#include "server/http/MimeTable.h"

#include "framework/Text.h"

namespace {

// The usual types of the files a catalog installation serves. ".asp" pages
// answer HTML, so a HEAD of one (or its error page) names text/html.
constexpr std::pair<const char*, const char*> kBuiltIn[] = {
    {".htm", "text/html"},          {".html", "text/html"},
    {".asp", "text/html"},          {".css", "text/css"},
    {".js", "application/javascript"},
    {".json", "application/json"},  {".xml", "text/xml"},
    {".xsl", "text/xml"},           {".xslt", "text/xml"},
    {".sxt", "text/xml"},           {".txt", "text/plain"},
    {".csv", "text/csv"},           {".gif", "image/gif"},
    {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},         {".png", "image/png"},
    {".bmp", "image/bmp"},          {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},      {".tif", "image/tiff"},
    {".tiff", "image/tiff"},        {".webp", "image/webp"},
    {".pdf", "application/pdf"},    {".zip", "application/zip"},
    {".gz", "application/gzip"},    {".exe", "application/octet-stream"},
    {".dll", "application/octet-stream"},
    {".swf", "application/x-shockwave-flash"},
    {".wav", "audio/wav"},          {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},          {".avi", "video/x-msvideo"},
    {".woff", "font/woff"},         {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},           {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".doc", "application/msword"}, {".xls", "application/vnd.ms-excel"},
    {".rtf", "application/rtf"},    {".dxf", "image/vnd.dxf"},
    {".stp", "application/step"},   {".step", "application/step"},
    {".igs", "model/iges"},         {".iges", "model/iges"},
    {".wsdl", "text/xml"},          {".jar", "application/java-archive"},
};

}  // namespace

TxQELMimeTable::TxQELMimeTable() {
  for (const auto& [ext, type] : kBuiltIn) Add(ext, type);
}

void TxQELMimeTable::Add(std::string_view extension, std::string_view contentType) {
  std::string key = xqel::AsciiUpper(extension);
  if (key.empty() || key[0] != '.') key.insert(key.begin(), '.');
  types_[key] = std::string(contentType);
}

std::string TxQELMimeTable::GetFileMIMEType(std::string_view fileName) const {
  auto it = types_.find(xqel::AsciiUpper(xQELExtractFileExt(fileName)));
  return it == types_.end() ? std::string("application/octet-stream") : it->second;
}

const TxQELMimeTable& xQELMimeTable() {
  static const TxQELMimeTable table;
  return table;
}

std::string xQELExtractFileExt(std::string_view fileName) {
  std::size_t dot = fileName.find_last_of(".\\/");
  if (dot == std::string_view::npos || fileName[dot] != '.') return {};
  return std::string(fileName.substr(dot));
}
