#pragma once

#include <memory>

#include "common/http.h"

namespace vexaro {

// The real transport (libcurl); http.cpp hands it out unless a test put a
// fake in its place.
std::shared_ptr<HttpTransport> make_curl_transport();

}  // namespace vexaro
