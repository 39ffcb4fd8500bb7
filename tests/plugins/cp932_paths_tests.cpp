// Paths in code page 932, the ANSI code page of a Japanese Windows, where the
// second byte of many characters is 0x5C, the backslash: 表 is 95 5C, ソ 83 5C,
// 能 94 5C. Folders and files of such names, made with the A functions, must be
// read, written, replaced and listed by the plug-ins and by pcxconv.exe without
// that byte being taken for a separator. Runs under Wine with a Japanese locale
// and fails at once in any other code page.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace {

typedef std::vector<std::string> Names;

// A name in code page 932 bytes, checked to hold a 0x5C trail byte.
std::string Name(const char* utf8) {
  std::string name = ToCodePage932(utf8);
  EXPECT_NE(name.find('\\'), std::string::npos) << utf8 << " has no 0x5C byte in code page 932";
  return name;
}

std::string Within(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// pcxconv.exe prints names in UTF-8 into a file or a pipe, whatever the code page.
std::string Utf8Of932(const std::string& name) {
  wchar_t wide[MAX_PATH];
  int wideLength = MultiByteToWideChar(932, 0, name.data(), static_cast<int>(name.size()), wide, MAX_PATH);
  char utf8[3 * MAX_PATH];
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, sizeof utf8, nullptr, nullptr);
  return std::string(utf8, length > 0 ? length : 0);
}

// A folder of the test's own, by its full path, and one in it of such a name.
class Cp932Test : public ::testing::Test {
 protected:
  void SetUp() override {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(root_.File("").c_str(), sizeof full, full, nullptr);
    ASSERT_TRUE(length > 0 && length < sizeof full);
    rootPath_ = std::string(full, length - 1);    // without the trailing separator
    folder_ = Within(rootPath_, Name("表示ソ"));  // ends in a 0x5C trail byte
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
  }

  TempDir root_;
  std::string rootPath_;
  std::string folder_;
  const Bytes palette_ = TestPalette();
  const Bytes first_ = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24};    // 5 x 3
  const Bytes second_ = {7, 7, 7, 7, 7, 7, 7, 200, 201, 202, 203, 204, 205, 206};  // 7 x 2
};

class Cp932Plugins : public Cp932Test {
 protected:
  void SetUp() override {
    Cp932Test::SetUp();
    decoder_ = LoadOrFail("picload");
    encoder_ = LoadOrFail("picsave");
  }
  void TearDown() override {
    UnloadPlugin(&decoder_);
    UnloadPlugin(&encoder_);
  }
  LoadedPlugin decoder_;
  LoadedPlugin encoder_;
};

TEST_F(Cp932Plugins, EncodeWritesAndReplacesTheTargetAndDecodeReadsIt) {
  std::string target = Within(folder_, Name("能ソ.pcx"));
  HostPicture first(first_, 5, 3, palette_);
  ASSERT_EQ(encoder_.encode(target.c_str(), first.record()), 1);
  EXPECT_EQ(ReadWholeFile(target.c_str()), ExpectedPcx(first_, 5, 3, palette_));
  EXPECT_EQ(NamesIn(folder_), Names{Name("能ソ.pcx")});

  // Over the existing file: the temporary file is made beside it and moved into
  // its place.
  HostPicture second(second_, 7, 2, palette_);
  ASSERT_EQ(encoder_.encode(target.c_str(), second.record()), 1);
  EXPECT_EQ(ReadWholeFile(target.c_str()), ExpectedPcx(second_, 7, 2, palette_));
  EXPECT_EQ(NamesIn(folder_), Names{Name("能ソ.pcx")});
  EXPECT_EQ(NamesIn(rootPath_), Names{Name("表示ソ")});

  PluginImage image = {};
  ASSERT_EQ(decoder_.decode(target.c_str(), &image), 1);
  EXPECT_EQ(DecodedRows(image), BottomUpRows(second_, 7, 2));
  ReleaseDecoded(image);
}

TEST_F(Cp932Plugins, EncodeThatCannotMoveIntoPlaceLeavesNoTemporaryFile) {
  // A folder stands where the file should go: the move fails, and the written
  // temporary file must be found again and removed.
  std::string target = Within(folder_, Name("表.pcx"));
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  HostPicture picture(first_, 5, 3, palette_);
  EXPECT_EQ(encoder_.encode(target.c_str(), picture.record()), 0);
  EXPECT_EQ(NamesIn(folder_), Names{Name("表.pcx")});
  EXPECT_EQ(NamesIn(target), Names{});
}

class Cp932Pcxconv : public Cp932Test {
 protected:
  // pcxconv.exe and the plug-ins copied into the folder, as a user unpacks them
  // there; the tool finds the plug-ins beside itself.
  void SetUp() override {
    Cp932Test::SetUp();
    for (const char* file : {"pcxconv.exe", "picload.dll", "picsave.dll"}) {
      std::string built = ToCodePage932((ExecutableFolder() / file).u8string());
      ASSERT_TRUE(CopyFileA(built.c_str(), Within(folder_, file).c_str(), TRUE)) << file;
    }
    data_ = Within(rootPath_, Name("能力表"));
    ASSERT_TRUE(CreateDirectoryA(data_.c_str(), nullptr));
  }

  // pcxconv.exe from the folder with `arguments`, each quoted; returns its status.
  int Run(const std::vector<std::string>& arguments, std::string* output) {
    std::string line = Quoted(Within(folder_, "pcxconv.exe"));
    for (const std::string& argument : arguments) line += " " + Quoted(argument);
    return RunProgram(line, output);
  }

  std::string data_;
};

TEST_F(Cp932Pcxconv, ConvertsOutAndBackAndInABatch) {
  std::string original = Within(data_, Name("ソ.pcx"));
  WriteWholeFile(original.c_str(), ExpectedPcx(first_, 5, 3, palette_));
  std::string bitmap = Within(data_, Name("表.bmp"));
  std::string again = Within(data_, Name("能.pcx"));
  std::string output;
  ASSERT_EQ(Run({original, bitmap}, &output), 0) << output;
  ASSERT_EQ(Run({bitmap, again}, &output), 0) << output;
  // A palette picture keeps its indices and palette on the way out and back.
  EXPECT_EQ(ReadWholeFile(again.c_str()), ExpectedPcx(first_, 5, 3, palette_));
  EXPECT_EQ(NamesIn(data_), (Names{Name("ソ.pcx"), Name("能.pcx"), Name("表.bmp")}));

  // A batch into a new folder of such a name: each output takes its input's name.
  std::string outputs = Within(data_, Name("出力ソ"));
  ASSERT_EQ(Run({"-o", outputs, bitmap}, &output), 0) << output;
  EXPECT_EQ(NamesIn(outputs), Names{Name("表.pcx")});
  EXPECT_EQ(ReadWholeFile(Within(outputs, Name("表.pcx")).c_str()), ExpectedPcx(first_, 5, 3, palette_));
}

TEST_F(Cp932Pcxconv, InfoWithThePluginFolderGivenByName) {
  std::string file = Within(data_, Name("表.pcx"));
  WriteWholeFile(file.c_str(), ExpectedPcx(second_, 7, 2, palette_));
  std::string output;
  // The folder's name ends in a trail byte 0x5C, which is no separator.
  std::string line = Quoted(ToCodePage932((ExecutableFolder() / "pcxconv.exe").u8string())) + " --plugins " +
                     Quoted(folder_) + " info " + Quoted(file);
  EXPECT_EQ(RunProgram(line, &output), 0) << output;
  EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), Utf8Of932(file)) << output;
  EXPECT_NE(output.find("picture 7 x 2"), std::string::npos) << output;
  EXPECT_NE(output.find("picload: accepts it"), std::string::npos) << output;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GetACP() != 932) {
    fprintf(stderr,
            "the ANSI code page is %u, not 932: run with LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8, a locale that "
            "scripts/install-deps.sh --tests makes\n",
            GetACP());
    return 1;
  }
  return RUN_ALL_TESTS();
}
