#pragma once

// The three stored forms of registered objects as the fuzz targets of stored
// forms drive them: plain memory streams (messages), binary archive files
// and text archive files, each behind its file header. Every object read
// must write a form that reads back and writes the same bytes again.

#include "system/xtti/xtti.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace testsupport::fuzz {

enum class Form {
    plain,
    tagged,
    text
};

// An object made by its type's glue, seen as `expected`; destroyed with it.
class Object {
public:
    Object(void* object, xtti::type_code expected, xtti::type_reg const& stored)
        : m_object(object), m_expected(expected), m_stored(stored)
    {}
    ~Object();
    Object(Object const&) = delete;
    Object& operator=(Object const&) = delete;

    void* get() const { return m_object; }
    xtti::type_reg const& stored() const { return m_stored; }

private:
    void* m_object;
    xtti::type_code m_expected;
    xtti::type_reg const& m_stored;
};

// Whether the form can make, store and read the type.
bool Storable(Form form, xtti::type_reg const& type);

// The object of type `expected` or one derived from it in the bytes, or null
// when they hold none: a stream failure, thrown or not, is a refusal. The
// files' archive version goes to `version`.
std::unique_ptr<Object> Read(Form form, xtti::type_code expected, std::string_view bytes, bool throwing,
                             std::int32_t& version);
// The bytes of the object in the form; files carry the version in their header.
std::string Write(Form form, void const* object, xtti::type_code dynamic, xtti::type_code expected,
                  std::int32_t version);

// One input of a target: a 16-bit type code, a byte whose lowest bit lets
// streams fail without throwing, then the stored form. The object read is
// handed to `inspect` before its round trip.
void Run(Form form, std::uint8_t const* data, std::size_t size, void (*inspect)(Object const&) = nullptr);
// The same for a type and mode the caller chose.
void Run(Form form, xtti::type_code expected, bool throwing, std::string_view bytes,
         void (*inspect)(Object const&) = nullptr);
// The input that stores the object as `expected`.
std::string Input(Form form, xtti::type_code expected, void const* object, xtti::type_code dynamic,
                  std::int32_t version = 18);

// One input of a target over a table of types: a byte that picks the entry,
// a byte whose bit 0 picks the text form and whose bit 1 lets streams fail
// without throwing, then the file.
void RunTable(std::span<xtti::type_code const> codes, std::uint8_t const* data, std::size_t size);
// The input that stores the object as entry `index` of the table, in a
// throwing stream.
std::string TableInput(std::span<xtti::type_code const> codes, std::uint8_t index, Form form, void const* object,
                       xtti::type_code dynamic = 0, std::int32_t version = 18);
} // namespace testsupport::fuzz
