// The information record of both plug-ins, and how they are exported.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct InfoCase {
  const char* plugin;
  PluginWord kind;
  const char* name;
  // Kept in UTF-8 like the source; the tests convert it to code page 932 before comparing it with
  // what a plug-in gives.
  const char* descriptionUtf8;
};

const InfoCase kInfoCases[] = {
    {"picload", 0x2002, "PCX Dec", "PCXファイル展開"},
    {"picsave", 0x2001, "PCX Enc", "PCXファイル保存"},
};

// The record holds its strings as addresses in plain words. The address must point to a terminated
// string, and the copy lets the checks compare text instead of pointers.
std::string Text(PluginWord address) { return reinterpret_cast<const char*>(address); }

class InfoTest : public ::testing::TestWithParam<InfoCase> {
 protected:
  void SetUp() override { plugin_ = LoadOrFail(GetParam().plugin); }
  void TearDown() override { UnloadPlugin(&plugin_); }
  LoadedPlugin plugin_;
};

TEST_P(InfoTest, FillsWordsOneToSevenOnly) {
  ASSERT_NE(plugin_.getInfo, nullptr);
  PluginWord words[12];
  // Each word gets a value of its own, word 8 for example 0xA5A5A508, so a write outside words 1
  // to 7 shows up below, even one that copies a neighbouring word.
  for (PluginWord i = 0; i < 12; ++i) words[i] = 0xA5A5A500u + i;
  ASSERT_EQ(plugin_.getInfo(reinterpret_cast<PluginInfo*>(words)), 1);
  const PluginInfo& info = *reinterpret_cast<PluginInfo*>(words);
  EXPECT_EQ(words[0], 0xA5A5A500u);
  for (PluginWord i = 8; i < 12; ++i) EXPECT_EQ(words[i], 0xA5A5A500u + i) << "word " << i;

  const InfoCase& want = GetParam();
  EXPECT_EQ(info.kind, want.kind);
  EXPECT_EQ(Text(info.name), want.name);
  EXPECT_EQ(Text(info.extension), "pcx");
  EXPECT_EQ(Text(info.author), "Quillbright");
  EXPECT_EQ(Text(info.version), PCX_PROJECT_VERSION);
  EXPECT_EQ(Text(info.filter), ToCodePage932("PCX形式(*.pcx)"));
  // Counted in code page 932 bytes: 3 for PCX, 2 for each of the two Japanese characters and 7 for
  // (*.pcx) make 14.
  EXPECT_EQ(Text(info.filter).size(), 14u);
  EXPECT_EQ(Text(info.description), ToCodePage932(want.descriptionUtf8));
  // Both descriptions come to 15 bytes: 3 for PCX and 6 characters of 2 bytes.
  EXPECT_EQ(Text(info.description).size(), 15u);
}

TEST_P(InfoTest, EveryCallGivesTheSameAddresses) {
  PluginInfo first, second;
  // The two fills differ, so a word that getInfo leaves alone makes the comparison fail.
  memset(&first, 0x11, sizeof first);
  memset(&second, 0x77, sizeof second);
  plugin_.getInfo(&first);
  plugin_.getInfo(&second);
  // Starts at kind because word 0 keeps its fill and would differ. Comparing the raw words checks
  // that the strings stay at the same addresses, not just that their text is equal.
  EXPECT_EQ(memcmp(&first.kind, &second.kind, 7 * sizeof(PluginWord)), 0);
}

// The plug-in's name becomes the end of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothPlugins, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.plugin); });

TEST(Exports, CodecExportsMatchThePlugin) {
  LoadedPlugin decoder = LoadOrFail("picload");
  EXPECT_NE(decoder.decode, nullptr);
  EXPECT_EQ(decoder.encode, nullptr);
  UnloadPlugin(&decoder);
  LoadedPlugin encoder = LoadOrFail("picsave");
  EXPECT_NE(encoder.encode, nullptr);
  EXPECT_EQ(encoder.decode, nullptr);
  UnloadPlugin(&encoder);
}

#if defined(_WIN32)
TEST(Exports, OrdinalsNameTheSameFunctions) {
  struct {
    const char* plugin;
    const char* codecExport;
  } cases[] = {{"picload", kDecodeExport}, {"picsave", kEncodeExport}};
  for (const auto& c : cases) {
    HMODULE library = LoadLibraryA(PluginPath(c.plugin).c_str());
    ASSERT_NE(library, nullptr) << c.plugin;
    EXPECT_EQ(FindExportByOrdinal(library, kGetInfoOrdinal), FindExport(library, kGetInfoExport)) << c.plugin;
    void* codec = FindExport(library, c.codecExport);
    // Checked before the ordinal is compared, because two failed lookups would both give null and
    // count as equal.
    EXPECT_NE(codec, nullptr) << c.plugin;
    EXPECT_EQ(FindExportByOrdinal(library, kCodecOrdinal), codec) << c.plugin;
    EXPECT_EQ(FindExport(library, "DPGetInfo"), nullptr) << "undecorated name exported by " << c.plugin;
    FreeLibrary(library);
  }
}

TEST(VersionResource, ShowsVersionMakerAndDescription) {
  for (const InfoCase& c : kInfoCases) {
    std::string path = PluginPath(c.plugin);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << c.plugin;
    std::string data(size, '\0');
    // VerQueryValue hands out pointers into this buffer, so data must outlive fixed and text.
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\", reinterpret_cast<void**>(&fixed), &length));
    // The high half is the major and the low half the minor version: 1.2 would be 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, (PCX_VERSION_MAJOR << 16) | PCX_VERSION_MINOR) << c.plugin;
    wchar_t* text = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(&data[0], L"\\StringFileInfo\\041104B0\\CompanyName", reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::wstring(text), L"Quillbright");
    ASSERT_TRUE(VerQueryValueW(&data[0], L"\\StringFileInfo\\041104B0\\FileDescription",
                               reinterpret_cast<void**>(&text), &length));
    char narrow[64];
    int n = WideCharToMultiByte(932, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    // With -1 as the input length, n counts the terminator too: a 15-byte description gives 16,
    // and 15 are kept. A failed conversion gives 0 and so an empty string, which does not match.
    EXPECT_EQ(std::string(narrow, n > 0 ? n - 1 : 0), ToCodePage932(c.descriptionUtf8)) << c.plugin;
    ASSERT_TRUE(
        VerQueryValueW(&data[0], L"\\StringFileInfo\\041104B0\\FileVersion", reinterpret_cast<void**>(&text), &length));
    // The empty wide literal joins with the narrow version literal and makes the whole a wide
    // string.
    EXPECT_EQ(std::wstring(text), L"" PCX_PROJECT_VERSION);
  }
}
#endif

}  // namespace
