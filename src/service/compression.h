#pragma once

#include <string>
#include <string_view>

// Answers compressed for the clients that ask for it (browsers): gzip only.
namespace velmora::service::compression {

// Whether an Accept-Encoding value accepts gzip (named, or "*", with a weight above 0).
bool acceptsGzip(std::string_view acceptEncoding);

// Whether answers of this content type are worth compressing: text (but event streams),
// SVG pictures, scripts, JSON and XML named without parameters.
bool compressible(std::string_view contentType);

// The text in the gzip format.
std::string gzip(std::string_view text);

} // namespace velmora::service::compression
