#pragma once
#include <stdexcept>
#include <string>

namespace core {

// A JPEG the decoder refused. code is libjpeg's message code (the J_MESSAGE_CODE of
// <jerror.h>); what() reads "JPEG error #<code>".
struct JpegError : std::runtime_error {
    explicit JpegError(int messageCode)
        : std::runtime_error("JPEG error #" + std::to_string(messageCode)), code(messageCode) {}
    int code;
};

}  // namespace core
