#pragma once
// Shared pieces of the fuzz targets: a reader that splits one input into choices and parts, and a
// private folder for readers that take a path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - pos_; }
    // The next byte, 0 when none is left.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
    // Up to n of the next bytes.
    std::vector<uint8_t> Bytes(size_t n);
    // A part whose length is the next byte.
    std::vector<uint8_t> Part() { return Bytes(Byte()); }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A folder of this process's own under $TMPDIR (or /tmp), removed when the process ends; the
// process stops when none can be made.
const std::string& ScratchDir();
// Writes the bytes as the whole file; false when that failed.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace fuzz
