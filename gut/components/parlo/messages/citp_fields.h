#pragma once

// The field encodings that every CITP layer shares: little-endian integers,
// zero-ended Latin-1 and UCS-2 strings, and the texts by which the system
// names a media library and an image format.

#include <QByteArray>
#include <QString>

namespace CITP {

// The Latin-1 text from the position up to the first zero byte or the end;
// empty at or past the end. The caller steps over the text and its zero.
QString get8bitunicode(QByteArray const& bytes, unsigned int position);

// The little-endian 16-bit value at the position; 0 when fewer than two
// bytes are left there.
unsigned short getShort(QByteArray const& bytes, unsigned int position);

// The UCS-2 string at the position into `text`: units up to a zero unit or
// the end of the buffer (an odd last byte is not read), a leading byte-order
// mark dropped. The bytes consumed, the zero unit's included.
unsigned int getUCS2(QString& text, QByteArray const& bytes, unsigned int position);

// Appends a label and a value to the text; the text.
QString& addToStr(QString& text, QString const& label, QString const& value);
QString& addToStr(QString& text, QString const& label, unsigned int value);

// A library is named by text: an MSEX 1.0 library number in decimal, or the
// four bytes of an MSEX 1.1 library id in wire order, in decimal, joined by
// commas ("1,0,2,0"). The value holds the bytes in wire order, the first in
// its least significant byte, so that writing it little-endian gives them back.
unsigned int fromLibraryFormat(QString const& text);
QString& fromLibraryFormat(QString& text, unsigned int value);

// Image formats: "PNG " for a name starting with P, "RGB8" for R, "JPEG"
// otherwise; the code holds the four letters, the first in its least
// significant byte.
unsigned int fromGraphicFormat(QString const& name);
QString& fromGraphicFormat(QString& text, unsigned int code);

// Sixteen bytes to a line: the offset in ten decimal digits, the bytes in
// hexadecimal and the printable ones as characters; no line feed after a
// short last line.
QString hexDump(QByteArray const& bytes);

} // namespace CITP
