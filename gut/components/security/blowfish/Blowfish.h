#pragma once

// Blowfish (64-bit blocks, 16 rounds) over byte buffers, with the system's own
// key set-up and padding. The functions have C names so that a caller can bind
// them by name. The keys are built into the library, so what they protect is
// hidden from casual reading only, not from anyone holding the library.

#include <cstdint>

extern "C" {

// The key schedule, filled by one of the set-up functions.
struct Blowfish_Context {
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

// An enciphered buffer: the plain length beside the enciphered bytes, of which
// there are Blowfish_GetEncodedLength(length).
struct Blowfish_Data {
    std::int32_t length;
    unsigned char* data;
};

// The built-in keys by visualiser maker: byte 0 the key length, then the key.
// Entry 3 is the key of stored network-disk passwords. Records written with
// these keys can only be read with them: never change a value.
extern unsigned char const BlowfishKeyList[12][57];

// Fill the context from `length` key bytes, used cyclically. False, with the
// context zeroed, for a null key or a length below 1.
bool Blowfish_Init(Blowfish_Context* context, unsigned char const* key, int length);
// As Blowfish_Init with the visualiser variant's S-boxes, from a key whose
// byte 0 is its length and whose key bytes follow.
bool Blowfish_InitWyg(Blowfish_Context* context, unsigned char const* data);

// One block in place: left and right are the block's two words.
void Blowfish_Encrypt(Blowfish_Context const* context, std::uint32_t* left, std::uint32_t* right);
void Blowfish_Decrypt(Blowfish_Context const* context, std::uint32_t* left, std::uint32_t* right);

// The length rounded up to a multiple of 8; -1 for a negative length or one
// that cannot be rounded up in an int.
int Blowfish_GetEncodedLength(int length);

// Enciphers `length` bytes, zero-padded to whole blocks, into out->data, which
// holds `capacity` bytes and may be `plain` itself; sets out->length to
// `length`. A block's bytes 0 to 3 are its left word, least significant byte
// first, 4 to 7 its right word. Answers the enciphered length, or -1 without
// writing when the output is too small, overlaps the input other than exactly,
// or an argument is invalid.
int Blowfish_Encode(Blowfish_Context const* context, unsigned char const* plain, int length, Blowfish_Data* out,
                    int capacity);
// Deciphers in->length plain bytes from in->data, which holds `available`
// bytes, into `out` of `capacity` bytes. Elsewhere exactly the plain length is
// written; in place (out == in->data) the whole enciphered length is, the
// padding staying after the plain bytes. Answers the plain length, or -1
// without writing when the stored length does not fit the bytes given or the
// output, the buffers overlap other than exactly, or an argument is invalid.
int Blowfish_Decode(Blowfish_Context const* context, Blowfish_Data const* in, int available, unsigned char* out,
                    int capacity);

} // extern "C"
