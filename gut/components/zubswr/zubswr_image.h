#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZubSwr {

// Checks a software image, a gzip-compressed tar archive, as its bytes
// arrive, so that a download is used only when it is whole: every gzip
// member must end with a trailer whose checksum and length agree with what
// it inflated to, and the archive must hold at least one entry, each header
// with a matching checksum, and end with its two zero blocks, after which
// only zero padding may follow. The transfer itself carries no length or
// checksum, so a connection that closed half-way looks like any other end.
class ImageCheck {
public:
    enum Result {
        Complete,
        Empty,          // no bytes at all, or an archive without entries
        Truncated,      // the bytes end inside a gzip member or before the end blocks
        CorruptStream,  // not gzip, or a trailer that does not agree
        CorruptArchive, // a header checksum or size that does not hold, or data after the end
    };

    ImageCheck();
    ~ImageCheck();
    ImageCheck(ImageCheck const&) = delete;
    ImageCheck& operator=(ImageCheck const&) = delete;

    // The next compressed bytes. False once the image is known to be bad;
    // later bytes are then ignored.
    bool Feed(std::uint8_t const* data, std::size_t size);
    // The verdict on everything fed.
    Result Finish();

    static char const* Text(Result result);

private:
    struct Inflater;

    bool Fail(Result result);
    // The next inflated bytes of the archive.
    bool Walk(std::uint8_t const* data, std::size_t size);
    bool Header();

    std::unique_ptr<Inflater> m_inflater;
    Result m_failure = Complete;
    bool m_failed = false;
    bool m_fed = false;
    // Between gzip members: the last one ended with its trailer.
    bool m_memberEnded = false;

    // The archive walk: a header block being gathered, data still to skip,
    // zero blocks seen in a row, entries seen.
    std::uint8_t m_block[512];
    std::size_t m_blockFill = 0;
    std::uint64_t m_skip = 0;
    unsigned int m_zeroBlocks = 0;
    std::uint64_t m_entries = 0;
};

} // namespace ZubSwr
