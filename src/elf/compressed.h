#pragma once
// Compressed debugging sections. A section with SHF_COMPRESSED starts with
// the ELF32 compression header (type, size, alignment; zlib or zstd); a GNU
// ".zdebug_<name>" section, which stands for ".debug_<name>", starts with
// "ZLIB" and the size as 8 bytes big-endian, then a zlib stream. The
// sections the converter reads are decompressed once, before the
// debugging information is read, into room after the file's bytes that the
// input owns (Input::grow): every reader then finds them through their
// directory entries as if the file had held them uncompressed. Their
// relocation sections are not compressed; their offsets count in the
// uncompressed section.
#include <cstdint>

namespace zv {

struct ElfFile;

// Called for each section header, with the section's name (256 bytes, may
// be changed). The name of a ".zdebug_" section, or of the relocation
// section of one, becomes the ".debug_" name it stands for. True when the
// section is a compressed one that the converter reads: it is noted for
// decompress_debug_sections, its directory entry is cleared, and the
// section is not to be entered as it stands. Its stored bytes must lie in
// the file ("Read error").
bool note_compressed_section(const ElfFile& f, char* name, uint32_t flags, uint32_t offset, uint32_t size,
                             uint32_t addr, uint32_t addralign);

// Decompresses the noted sections and gives their directory entries the
// uncompressed bytes. Nothing to do, and nothing spent, without them. A
// compression header cut short, an unknown compression type, a stream that
// is damaged or gives more or fewer bytes than its header says, and
// uncompressed sizes above 8 times the file's size plus 64 MiB all end the
// run with "Format error"; no more than the stated size plus one byte is
// ever decompressed.
void decompress_debug_sections(const ElfFile& f);

// The compression methods of the ELF compression header.
enum class Codec : uint32_t { zlib = 1, zstd = 2 };

// Decompresses the n bytes at src into exactly size bytes at dest: false
// when the stream is damaged, or gives fewer or more bytes (nothing is
// written past dest + size). A zlib section may hold several streams one
// after another, as linkers leave them.
bool decompress_exactly(Codec codec, const uint8_t* src, uint64_t n, uint8_t* dest, uint64_t size);

}  // namespace zv
