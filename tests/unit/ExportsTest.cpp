// The built library must export plugMain and SetLogCallback and nothing else:
// read its dynamic symbol table straight from the ELF file.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A path that cannot be opened yields an empty vector rather than an error, so the caller has to
// check the size.
std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes out because an offset into the buffer need not be aligned for T. The caller
// keeps offset + sizeof(T) within the buffer.
template <class T>
T At(const std::vector<char>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::vector<std::string> DefinedDynamicSymbols(const std::vector<char>& file) {
    std::vector<std::string> names;
    const auto header = At<Elf64_Ehdr>(file, 0);
    for (int i = 0; i < header.e_shnum; ++i) {
        const auto section = At<Elf64_Shdr>(file, header.e_shoff + size_t(i) * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its names; st_name is
        // then an offset into that section.
        const auto strings = At<Elf64_Shdr>(file, header.e_shoff + size_t(section.sh_link) * header.e_shentsize);
        for (size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
            const auto symbol = At<Elf64_Sym>(file, section.sh_offset + s * sizeof(Elf64_Sym));
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports and local ones cannot be linked against, so only
            // global and weak definitions count as exports.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            names.emplace_back(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    // Sorting makes the result independent of table order; in byte order "SetLogCallback" precedes
    // "plugMain".
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Exports, OnlyTheTwoEntryPoints) {
    const std::vector<char> file = ReadFile(VQ_PLUGIN_PATH);
    ASSERT_GT(file.size(), sizeof(Elf64_Ehdr)) << VQ_PLUGIN_PATH;
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
    ASSERT_EQ(file[EI_CLASS], ELFCLASS64);
    EXPECT_EQ(DefinedDynamicSymbols(file), (std::vector<std::string>{"SetLogCallback", "plugMain"}));
}

}  // namespace
