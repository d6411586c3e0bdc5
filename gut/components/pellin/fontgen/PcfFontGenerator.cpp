// Build tool: turns Debian's PCF bitmap fonts into the panel's font records.
// Reads a list of fonts, one a line: the record's name, the PCF file (gzip),
// the first and last character and the transforms (bold, slant), and writes
// one C++ source defining every record.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each table type is a single bit, used as the key in the table of contents. CompressedMetrics is
// different: it is a flag in the metrics table's own format word.
constexpr std::uint32_t PcfMetrics = 1 << 2;
constexpr std::uint32_t PcfBitmaps = 1 << 3;
constexpr std::uint32_t PcfEncodings = 1 << 5;
constexpr std::uint32_t PcfAccelerators = 1 << 1;
constexpr std::uint32_t PcfBdfAccelerators = 1 << 8;
constexpr std::uint32_t CompressedMetrics = 0x100;

// gzread passes data through unchanged when it has no gzip header, so an uncompressed PCF file is
// read as well.
std::vector<std::uint8_t> ReadGzip(std::string const& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    int got;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // The loop ends with 0 at the end of the data or a negative value on an error. The file is
    // closed before the two are told apart, so the throw does not leak it.
    gzclose(file);
    if (got < 0)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// A reader over one table, in the byte order its format word names.
class TableReader {
public:
    // Keeps a reference to `bytes`, which must outlive the reader. The format word is least
    // significant byte first whatever the table's order; its bit 2 then sets the order for all
    // later reads.
    TableReader(std::vector<std::uint8_t> const& bytes, std::size_t offset, std::size_t size)
        : m_bytes(bytes), m_at(offset), m_end(std::min(offset + size, bytes.size()))
    {
        // The last table's size may count padding that the file does not hold.
        if (offset > bytes.size())
            throw std::runtime_error("table outside the file");
        m_format = Int32(false);
        m_bigEndian = m_format & (1 << 2);
    }
    std::uint32_t Format() const { return m_format; }
    std::uint32_t Int32() { return Int32(m_bigEndian); }
    std::uint16_t Int16()
    {
        Need(2);
        std::uint16_t const a = m_bytes[m_at], b = m_bytes[m_at + 1];
        m_at += 2;
        return m_bigEndian ? static_cast<std::uint16_t>(a << 8 | b) : static_cast<std::uint16_t>(b << 8 | a);
    }
    std::uint8_t Byte()
    {
        Need(1);
        return m_bytes[m_at++];
    }
    std::size_t Position() const { return m_at; }
    // `at` counts from the start of the file, as Position does. The table's end itself is
    // accepted, and a read from there fails in Need.
    void Seek(std::size_t at)
    {
        if (at > m_end)
            throw std::runtime_error("seek outside the table");
        m_at = at;
    }

private:
    // m_at never passes m_end, so the unsigned subtraction cannot wrap. Comparing m_at + n instead
    // would lose that guarantee for a huge n.
    void Need(std::size_t n) const
    {
        if (m_end - m_at < n)
            throw std::runtime_error("table ends early");
    }
    // The bytes 01 02 03 04 give 0x01020304 when bigEndian is set and 0x04030201 when it is not.
    std::uint32_t Int32(bool bigEndian)
    {
        Need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(m_bytes[m_at + i]) << (bigEndian ? 8 * (3 - i) : 8 * i);
        m_at += 4;
        return v;
    }

    std::vector<std::uint8_t> const& m_bytes;
    std::size_t m_at;
    std::size_t m_end;
    std::uint32_t m_format = 0;
    bool m_bigEndian = false;
};

// Bounds of the glyph's ink around its origin on the baseline. The bitmap is right - left pixels
// wide and ascent + descent high, so `right` is exclusive.
struct Metric {
    int left = 0;
    int right = 0;
    int advance = 0;
    int ascent = 0;
    int descent = 0;
};

// One glyph as a grid of pixels, `advance` wide and the font's height high.
struct Glyph {
    int width = 0;
    std::vector<std::vector<bool>> rows;
};

// metrics, bitmaps and rowBytes share one index, the glyph number. glyphOf leads from a character
// code to that number, and defaultGlyph is -1 when the font's default character has no glyph.
struct PcfFont {
    int ascent = 0;
    int descent = 0;
    std::vector<Metric> metrics;
    std::vector<std::vector<std::uint8_t>> bitmaps; // rows of each glyph, MSB first, padded
    std::vector<int> rowBytes;
    std::map<unsigned int, int> glyphOf;
    int defaultGlyph = -1;
};

// The order of the blocks matters: the bitmaps take their sizes from the metrics, and the
// encodings drop glyph numbers that the metrics do not cover.
PcfFont ReadPcf(std::string const& path)
{
    std::vector<std::uint8_t> const bytes = ReadGzip(path);
    if (bytes.size() < 8 || bytes[0] != 1 || bytes[1] != 'f' || bytes[2] != 'c' || bytes[3] != 'p')
        throw std::runtime_error(path + " is no PCF font");
    auto le32 = [&](std::size_t at) {
        if (at + 4 > bytes.size())
            throw std::runtime_error("table of contents ends early");
        // The top byte is widened to unsigned before the shift, since as an int a value of 0x80 or
        // more would run into the sign bit.
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                          static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> tables;
    std::uint32_t const count = le32(4);
    // Entries are 16 bytes and start after the 8-byte header, so the second is at 24. The type is
    // at 0, the size at 8 and the offset at 12; the pair holds offset, then size. The limit of 64
    // keeps a damaged count from running on.
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        std::size_t const entry = 8 + 16 * i;
        tables[le32(entry)] = {le32(entry + 12), le32(entry + 8)};
    }
    auto table = [&](std::uint32_t type) {
        auto found = tables.find(type);
        if (found == tables.end())
            throw std::runtime_error(path + " lacks table " + std::to_string(type));
        return TableReader(bytes, found->second.first, found->second.second);
    };
    PcfFont font;
    {
        // The BDF accelerators win when the font has both tables.
        TableReader accel = table(tables.count(PcfBdfAccelerators) ? PcfBdfAccelerators : PcfAccelerators);
        // The reader already stands behind the format word; eight more bytes precede the ascent.
        accel.Seek(accel.Position() + 8);
        font.ascent = static_cast<std::int32_t>(accel.Int32());
        font.descent = static_cast<std::int32_t>(accel.Int32());
    }
    {
        TableReader metrics = table(PcfMetrics);
        bool const compressed = metrics.Format() & CompressedMetrics;
        // The count is narrower in the compressed form too: 16 bits instead of 32.
        std::uint32_t const n = compressed ? metrics.Int16() : metrics.Int32();
        for (std::uint32_t i = 0; i < n; ++i) {
            Metric m;
            if (compressed) {
                // Compressed values are bytes biased by 0x80: 0x85 means 5 and 0x7E means -2.
                m.left = metrics.Byte() - 0x80;
                m.right = metrics.Byte() - 0x80;
                m.advance = metrics.Byte() - 0x80;
                m.ascent = metrics.Byte() - 0x80;
                m.descent = metrics.Byte() - 0x80;
            } else {
                m.left = static_cast<std::int16_t>(metrics.Int16());
                m.right = static_cast<std::int16_t>(metrics.Int16());
                m.advance = static_cast<std::int16_t>(metrics.Int16());
                m.ascent = static_cast<std::int16_t>(metrics.Int16());
                m.descent = static_cast<std::int16_t>(metrics.Int16());
                // The sixth field is not used, but must be read so that the next metric starts in
                // the right place.
                metrics.Int16();
            }
            font.metrics.push_back(m);
        }
    }
    {
        TableReader bitmaps = table(PcfBitmaps);
        std::uint32_t const format = bitmaps.Format();
        // Rows are padded to a multiple of `pad` bytes: 1, 2, 4 or 8 for the low format bits 0 to
        // 3. `unit` is the size of the groups in which the bitmap bytes were stored.
        int const pad = 1 << (format & 3);
        bool const msbBits = format & (1 << 3);
        bool const msbBytes = format & (1 << 2);
        int const unit = 1 << ((format >> 4) & 3);
        std::uint32_t const n = bitmaps.Int32();
        if (n != font.metrics.size())
            throw std::runtime_error(path + ": bitmaps and metrics disagree");
        std::vector<std::uint32_t> offsets(n);
        for (auto& offset : offsets)
            offset = bitmaps.Int32();
        // The sizes are read only to get past them: the glyph offsets count from the position
        // behind them.
        std::uint32_t sizes[4];
        for (auto& size : sizes)
            size = bitmaps.Int32();
        std::size_t const data = bitmaps.Position();
        for (std::uint32_t i = 0; i < n; ++i) {
            Metric const& m = font.metrics[i];
            int const width = std::max(0, m.right - m.left);
            int const height = std::max(0, m.ascent + m.descent);
            // Rounds the row up to whole padding units. With a pad of 4, a width of 9 gives 40 /
            // 32 * 4 = 4 bytes and a width of 33 gives 64 / 32 * 4 = 8.
            int const stride = (width + 8 * pad - 1) / (8 * pad) * pad;
            bitmaps.Seek(data + offsets[i]);
            std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride * height));
            for (auto& byte : rows) {
                byte = bitmaps.Byte();
                // Turns the bits round so that 0x80 is the leftmost pixel, which RenderGlyph
                // relies on: 0x01 becomes 0x80.
                if (!msbBits) {
                    std::uint8_t reversed = 0;
                    for (int b = 0; b < 8; ++b)
                        if (byte & (1 << b))
                            reversed |= static_cast<std::uint8_t>(0x80 >> b);
                    byte = reversed;
                }
            }
            // When bit and byte order differ, the bytes within a unit are stored back to front.
            // With a unit of 2 the bytes A B C D become B A D C.
            if (msbBits != msbBytes && unit > 1)
                for (std::size_t at = 0; at + unit <= rows.size(); at += static_cast<std::size_t>(unit))
                    std::reverse(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                 rows.begin() + static_cast<std::ptrdiff_t>(at) + unit);
            font.bitmaps.push_back(std::move(rows));
            font.rowBytes.push_back(stride);
        }
    }
    {
        TableReader encodings = table(PcfEncodings);
        int const firstCol = encodings.Int16();
        int const lastCol = encodings.Int16();
        int const firstRow = encodings.Int16();
        int const lastRow = encodings.Int16();
        unsigned int const defaultChar = encodings.Int16();
        // The table holds one entry for each row and column, so absent characters must be read as
        // well to stay in step. 0xFFFF marks a character without a glyph; row 0, column 65 is
        // stored under code 65.
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int col = firstCol; col <= lastCol; ++col) {
                std::uint16_t const glyph = encodings.Int16();
                if (glyph != 0xFFFF && glyph < font.metrics.size())
                    font.glyphOf[static_cast<unsigned int>(row << 8 | col)] = glyph;
            }
        }
        auto found = font.glyphOf.find(defaultChar);
        font.defaultGlyph = found != font.glyphOf.end() ? found->second : -1;
    }
    return font;
}

// Places the glyph's own bitmap in a cell of the font's full height, so that all glyphs share a
// baseline. A negative index gives an empty cell `blankWidth` wide.
Glyph RenderGlyph(PcfFont const& font, int index, int blankWidth)
{
    int const height = font.ascent + font.descent;
    Glyph glyph;
    glyph.rows.assign(static_cast<std::size_t>(height), {});
    if (index < 0) {
        glyph.width = blankWidth;
        for (auto& row : glyph.rows)
            row.assign(static_cast<std::size_t>(blankWidth), false);
        return glyph;
    }
    Metric const& m = font.metrics[static_cast<std::size_t>(index)];
    // Ink may reach past the advance, and the cell grows to keep it. Ink left of the origin has no
    // column in the cell and is dropped.
    glyph.width = std::max(m.advance, m.right);
    std::vector<std::uint8_t> const& bits = font.bitmaps[static_cast<std::size_t>(index)];
    int const stride = font.rowBytes[static_cast<std::size_t>(index)];
    for (int y = 0; y < height; ++y) {
        auto& row = glyph.rows[static_cast<std::size_t>(y)];
        row.assign(static_cast<std::size_t>(glyph.width), false);
        // Aligns the baselines: with a font ascent of 12 and a glyph ascent of 9, the glyph's
        // first row lands in row 3. Rows outside the glyph stay blank.
        int const sourceRow = y - (font.ascent - m.ascent);
        if (sourceRow < 0 || sourceRow >= m.ascent + m.descent)
            continue;
        for (int x = 0; x < glyph.width; ++x) {
            int const sourceColumn = x - m.left;
            if (sourceColumn < 0 || sourceColumn >= m.right - m.left)
                continue;
            // Column 10 is in the row's second byte, under the mask 0x80 >> 2 = 0x20.
            std::uint8_t const byte = bits[static_cast<std::size_t>(sourceRow * stride + sourceColumn / 8)];
            row[static_cast<std::size_t>(x)] = byte & (0x80 >> (sourceColumn % 8));
        }
    }
    return glyph;
}

// Every set pixel also sets the one to its right: one column wider.
void Embolden(Glyph& glyph)
{
    ++glyph.width;
    for (auto& row : glyph.rows) {
        row.push_back(false);
        // Goes from right to left so that a pixel just set is not spread again; the other way, one
        // pixel would fill the rest of the row.
        for (std::size_t x = row.size() - 1; x > 0; --x)
            if (row[x - 1])
                row[x] = true;
    }
}

// Rows lean to the right, one column for every four rows above the bottom.
void Slant(Glyph& glyph)
{
    int const height = static_cast<int>(glyph.rows.size());
    // The lean is the top row's shift. At a height of 13 it is 3: the top row moves three columns,
    // the bottom four rows none, and the resize then makes all rows equally wide.
    int const lean = (height - 1) / 4;
    glyph.width += lean;
    for (int y = 0; y < height; ++y) {
        auto& row = glyph.rows[static_cast<std::size_t>(y)];
        int const shift = (height - 1 - y) / 4;
        row.insert(row.begin(), static_cast<std::size_t>(shift), false);
        row.resize(static_cast<std::size_t>(glyph.width), false);
    }
}

void WriteFont(std::ostream& out, std::string const& name, std::string const& path, unsigned int first,
               unsigned int last, bool bold, bool slant)
{
    PcfFont const font = ReadPcf(path);
    int const height = font.ascent + font.descent;
    int blankWidth = 1;
    if (font.defaultGlyph >= 0)
        blankWidth = std::max(1, font.metrics[static_cast<std::size_t>(font.defaultGlyph)].advance);
    std::vector<Glyph> glyphs;
    for (unsigned int c = first; c <= last; ++c) {
        auto found = font.glyphOf.find(c);
        // A character missing from the font takes the default glyph, so every code in the range
        // has a cell and can be found by its distance from `first`.
        Glyph glyph = RenderGlyph(font, found != font.glyphOf.end() ? found->second : font.defaultGlyph, blankWidth);
        if (bold)
            Embolden(glyph);
        if (slant)
            Slant(glyph);
        glyphs.push_back(std::move(glyph));
    }
    // Holds one entry more than there are glyphs, so a width is the difference of two neighbours:
    // widths 5 and 6 give 0, 5, 11.
    std::vector<int> offsets{0};
    for (Glyph const& glyph : glyphs)
        offsets.push_back(offsets.back() + glyph.width);
    // All glyphs lie side by side in one bitmap, whose lines are rounded up to whole bytes: 11
    // columns take 2.
    int const bytesPerLine = (offsets.back() + 7) / 8;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(bytesPerLine * height));
    for (std::size_t g = 0; g < glyphs.size(); ++g)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < glyphs[g].width; ++x)
                if (glyphs[g].rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) {
                    // A glyph at offset 5 puts its pixel x = 6 in column 11: byte 1 of the line,
                    // mask 0x10.
                    int const column = offsets[g] + x;
                    strip[static_cast<std::size_t>(y * bytesPerLine + column / 8)] |=
                        static_cast<std::uint8_t>(0x80 >> (column % 8));
                }
    out << "namespace {\n// " << name << ": " << path.substr(path.find_last_of('/') + 1) << (bold ? ", bold" : "")
        << (slant ? ", slanted" : "") << "\nconstexpr std::uint16_t " << name << "Offsets[] = {";
    for (std::size_t i = 0; i < offsets.size(); ++i)
        out << (i % 16 ? " " : "\n    ") << offsets[i] << ",";
    out << "\n};\nconstexpr std::uint8_t " << name << "Data[] = {";
    for (std::size_t i = 0; i < strip.size(); ++i)
        out << (i % 16 ? " " : "\n    ") << static_cast<int>(strip[i]) << ",";
    // The whole height is written as the ascent, with a descent of 0. The record stands outside
    // the unnamed namespace so that other sources can link to it, while its arrays stay private.
    out << "\n};\n} // namespace\n\nPegFont " << name << "{0, " << height << ", 0, " << height << ", " << bytesPerLine
        << ", " << first << ", " << last << ", " << name << "Offsets, " << name << "Data};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <font list> <font directory> <output source>\n";
        return 2;
    }
    try {
        std::ifstream list(argv[1]);
        if (!list)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        // The source is built up in memory, and the output file is opened only when all fonts have
        // been converted.
        std::ostringstream out;
        out << "// Made by the font generator from Debian's PCF fonts; not to be edited.\n\n"
            << "#include \"pellin/fonts/PegFonts.h\"\n\n#include <cstdint>\n\n";
        std::string line;
        while (std::getline(list, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string name, file, options;
            unsigned int first = 0, last = 0;
            if (!(fields >> name >> file >> first >> last) || first > last)
                throw std::runtime_error("bad line: " + line);
            // The options may be absent: the string then stays empty and neither transform
            // applies. "bs" asks for both.
            fields >> options;
            WriteFont(out, name, std::string(argv[2]) + "/" + file, first, last, options.find('b') != std::string::npos,
                      options.find('s') != std::string::npos);
        }
        std::ofstream output(argv[3], std::ios::trunc);
        output << out.str();
        // Closing flushes the buffer, so the test that follows also catches a write that fails
        // only at the end.
        output.close();
        if (!output)
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (std::exception const& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        // After a failure no output remains that a build could take for a finished one.
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
