// The libcurl client of the socket emulation tests: "<port>" asks
// http://127.0.0.1:<port>/catalog and ends with 0 when the body of the answer
// is "hello", else prints "FAIL <what>". A program of its own: libcurl and the
// many libraries it loads would cost every start and every fork of the other
// peers, which use none of them.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  const std::string url = "http://127.0.0.1:" + std::to_string(std::atoi(argv[1])) + "/catalog";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(curl);
  int failures = 0;
  if (rc != CURLE_OK) std::printf("FAIL curl: %s\n", curl_easy_strerror(rc)), ++failures;
  if (body != "hello") std::printf("FAIL curl body\n"), ++failures;
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return failures;
}
