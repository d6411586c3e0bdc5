#pragma once

// Header-only: replies as media servers send them, one of each layout, for
// the tests of the readers and the seeds of their fuzz targets. The values
// are named in each comment.

#include "testsupport/parlo/CitpMessageBuilder.h"

#include <string>

namespace testsupport::citp {

// PLoc of type MediaServer, name Stage, state Running, port 0x1234: 52 bytes.
inline MessageBuilder StagePloc()
{
    MessageBuilder message("PINF");
    message.Code("PLoc").U16(0x1234).Latin1("MediaServer").Latin1("Stage").Latin1("Running");
    return message;
}

// Ptch of fixture 5, universe 2, channel 10, 16 channels, Wash Left: 46 bytes.
inline MessageBuilder WashLeftPatch(std::uint32_t hint = 0)
{
    MessageBuilder message("FPTC");
    message.Code("Ptch").U32(hint).U16(5).U8(2).U8(0).U16(10).U16(16).Latin1("Wash").Latin1("Left");
    return message;
}

// SInf of 1.0 or 1.1: product Srv 3.2, layers a and b.
inline MessageBuilder ServerInformation(std::uint8_t minor)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "SInf");
    message.Ucs2(u"Srv").U8(3).U8(2).U8(2).Latin1("a").Latin1("b");
    return message;
}

inline constexpr char const* sample_uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// SInf of 1.2: the UUID above, Srv 3.2.9, versions 1.0 to 1.2, library types
// 1 to 3, thumbnails JPEG and PNG, streams RGB8, one Art-Net layer.
inline MessageBuilder ServerInformation12()
{
    MessageBuilder message = MessageBuilder::Msex(2, "SInf");
    message.Raw(sample_uuid).Ucs2(u"Srv").U8(3).U8(2).U8(9).U8(3).U16(0x0100).U16(0x0101).U16(0x0102).U16(0x0007);
    message.U8(2).Code("JPEG").Code("PNG ").U8(1).Code("RGB8").U8(1).Latin1("ArtNet/0/1/17/PersonalityID/7");
    return message;
}

// One layer status entry of layers entries announced: layer 4 on output 1
// plays element 12 (Clip) of library 7 (1.0) or 1,0,2,0 of type 1 (1.2), at
// 100 of 900, 25 frames a second, flags 0x11.
inline MessageBuilder LayerStatus(std::uint8_t minor, std::uint8_t layers = 1)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "LSta");
    message.U8(layers).U8(4).U8(1);
    if (minor == 2)
        message.U8(1).Library(1, 0, 2, 0);
    else
        message.U8(7);
    message.U8(12).Ucs2(u"Clip").U32(100).U32(900).U8(25).U32(0x11);
    return message;
}

// ELIn of one media library: 1.0 number 3, DMX 0 to 255, Clips, 12 elements;
// 1.1 id 1,2,0,0, DMX 0 to 9, Fx, 2 sub-libraries and 5 elements, of type 2;
// 1.2 id 1,0,2,0, serial 77, DMX 1 to 2, Clips, 300 sub-libraries and 1000
// elements.
inline MessageBuilder Libraries(std::uint8_t minor)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "ELIn");
    if (minor == 0)
        message.U8(1).U8(1).U8(3).U8(0).U8(255).Ucs2(u"Clips").U8(12);
    else if (minor == 1)
        message.U8(2).U8(1).Library(1, 2).U8(0).U8(9).Ucs2(u"Fx").U8(2).U8(5);
    else
        message.U8(1).U16(1).Library(1, 0, 2, 0).U32(77).U8(1).U8(2).Ucs2(u"Clips").U16(300).U16(1000);
    return message;
}

// MEIn of one clip: library 3 (1.0, 1.1) or 1,0,2,0 (1.2), number 4, serial
// 0xABCDEF01 (1.2), DMX 10 to 20, Intro, timestamp 0x1122334455667788,
// 1920 by 1080, length 5000, 30 frames a second.
inline MessageBuilder Media(std::uint8_t minor)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "MEIn");
    if (minor == 2)
        message.Library(1, 0, 2, 0).U16(1).U8(4).U32(0xABCDEF01);
    else if (minor == 1)
        message.Library(3).U8(1).U8(4);
    else
        message.U8(3).U8(1).U8(4);
    message.U8(10).U8(20).Ucs2(u"Intro").U64(0x1122334455667788ull).U16(1920).U16(1080).U32(5000).U8(30);
    return message;
}

// EEIn of library 2,0,0,0: 1.1 Blur (1, DMX 0 to 9, parameters Size and
// Angle) and Flat (2, DMX 10 to 19, none); 1.2 Blur alone, serial 5, with
// the parameter Size.
inline MessageBuilder Effects(std::uint8_t minor)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "EEIn");
    if (minor == 2)
        message.Library(2).U16(1).U8(1).U32(5).U8(0).U8(9).Ucs2(u"Blur").U8(1).Ucs2(u"Size");
    else
        message.Library(2)
            .U8(2)
            .U8(1)
            .U8(0)
            .U8(9)
            .Ucs2(u"Blur")
            .U8(2)
            .Ucs2(u"Size")
            .Ucs2(u"Angle")
            .U8(2)
            .U8(10)
            .U8(19)
            .Ucs2(u"Flat")
            .U8(0);
    return message;
}

// GLEI of library 3,0,0,0 (type 6 in 1.2): element 7, serial 44 (1.2), DMX 0
// to 5, Mask, timestamp 0x100000002.
inline MessageBuilder Generic(std::uint8_t minor)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "GLEI");
    if (minor == 2)
        message.U8(6).Library(3).U16(1).U8(7).U32(44);
    else
        message.Library(3).U8(1).U8(7);
    message.U8(0).U8(5).Ucs2(u"Mask").U64(0x100000002ull);
    return message;
}

// ELTh of type 1, library 3 (1.0) or 1,0,0,0, JPEG, 64 by 48, declaring an
// image size and followed by the image.
inline MessageBuilder LibraryThumbnail(std::uint8_t minor, std::uint16_t declared, std::string const& image)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "ELTh");
    message.U8(1);
    if (minor == 0)
        message.U8(3);
    else
        message.Library(1);
    message.Code("JPEG").U16(64).U16(48).U16(declared).Raw(image);
    return message;
}

// EThn of type 2, library 1,0,2,0, element 9, PNG, 32 by 24, declaring an
// image size and followed by the image.
inline MessageBuilder ElementThumbnail(std::uint8_t minor, std::uint16_t declared, std::string const& image)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "EThn");
    message.U8(2).Library(1, 0, 2, 0).U8(9).Code("PNG ").U16(32).U16(24).U16(declared).Raw(image);
    return message;
}

} // namespace testsupport::citp
