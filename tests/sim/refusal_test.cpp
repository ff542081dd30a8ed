// Every bad input of `boardsim`, as a user meets it: the command run on the
// test images with files made for it (FIFOs, folders, binary and damaged
// images in a fresh folder), each case with its exit status and a piece of
// its message. Refusals come before the run (nothing on standard output)
// and never show raw bytes; a case that would hang is killed by the runner.
// A few accepted neighbours of the refusals (a limit just met, /dev/null as
// an output, comments) keep the refusals honest.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

using test_support::CommandResult;
using test_support::runCommand;
using test_support::Stdout;

const std::string kImages = SIM_IMAGE_DIR;

std::string readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// hello.elf changed in one place: what each damaged image is.
template <typename T>
T field(const std::string &b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <typename T>
void setField(std::string &b, size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}
size_t phdr(const std::string &b, int i) {
  return field<Elf32_Word>(b, offsetof(Elf32_Ehdr, e_phoff)) + i * sizeof(Elf32_Phdr);
}
size_t shdr(const std::string &b, int i) {
  return field<Elf32_Word>(b, offsetof(Elf32_Ehdr, e_shoff)) + i * sizeof(Elf32_Shdr);
}
int sectionOfType(const std::string &b, Elf32_Word type) {
  const int n = field<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_shnum));
  for (int i = 0; i < n; ++i)
    if (field<Elf32_Word>(b, shdr(b, i) + offsetof(Elf32_Shdr, sh_type)) == type) return i;
  return -1;
}

const std::map<std::string, std::function<void(std::string &)>> &mutations() {
  static const std::map<std::string, std::function<void(std::string &)>> m = {
      {"rel", [](std::string &b) { setField<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_type), ET_REL); }},
      {"dyn", [](std::string &b) { setField<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_type), ET_DYN); }},
      {"elf64", [](std::string &b) { b[EI_CLASS] = ELFCLASS64; }},
      {"msb", [](std::string &b) { b[EI_DATA] = ELFDATA2MSB; }},
      {"x86", [](std::string &b) { setField<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_machine), EM_386); }},
      {"shstrndx", [](std::string &b) { setField<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_shstrndx), 99); }},
      {"shstrndx_type", [](std::string &b) { setField<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_shstrndx), 1); }},
      {"shoff", [](std::string &b) { setField<Elf32_Word>(b, offsetof(Elf32_Ehdr, e_shoff), b.size() - 20); }},
      {"phoff", [](std::string &b) { setField<Elf32_Word>(b, offsetof(Elf32_Ehdr, e_phoff), b.size() - 8); }},
      {"section_past_end",
       [](std::string &b) {
         setField<Elf32_Word>(b, shdr(b, sectionOfType(b, SHT_SYMTAB)) + offsetof(Elf32_Shdr, sh_offset), b.size());
       }},
      {"symtab_link",
       [](std::string &b) {
         setField<Elf32_Word>(b, shdr(b, sectionOfType(b, SHT_SYMTAB)) + offsetof(Elf32_Shdr, sh_link), 1);
       }},
      {"symtab_entsize",
       [](std::string &b) {
         setField<Elf32_Word>(b, shdr(b, sectionOfType(b, SHT_SYMTAB)) + offsetof(Elf32_Shdr, sh_entsize), 12);
       }},
      {"same_address",
       [](std::string &b) { b.replace(phdr(b, 1), sizeof(Elf32_Phdr), b.substr(phdr(b, 0), sizeof(Elf32_Phdr))); }},
      {"past_flash",
       [](std::string &b) { setField<Elf32_Addr>(b, phdr(b, 0) + offsetof(Elf32_Phdr, p_paddr), 0x0807FF00u); }},
      {"past_sram",
       [](std::string &b) { setField<Elf32_Word>(b, phdr(b, 1) + offsetof(Elf32_Phdr, p_memsz), 0x20001u); }},
      {"outside",
       [](std::string &b) { setField<Elf32_Addr>(b, phdr(b, 0) + offsetof(Elf32_Phdr, p_paddr), 0x30000000u); }},
      {"filesz", [](std::string &b) { setField<Elf32_Word>(b, phdr(b, 0) + offsetof(Elf32_Phdr, p_memsz), 4u); }},
      {"truncated", [](std::string &b) { b.resize(b.size() / 2); }},
      // A control byte in the symbol table's name, and a string table too
      // short for the symbols' names: the message names the section escaped.
      {"raw_section_name",
       [](std::string &b) {
         const int names = field<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_shstrndx));
         const int symtab = sectionOfType(b, SHT_SYMTAB);
         const size_t at = field<Elf32_Word>(b, shdr(b, names) + offsetof(Elf32_Shdr, sh_offset)) +
                           field<Elf32_Word>(b, shdr(b, symtab) + offsetof(Elf32_Shdr, sh_name));
         b[at + 1] = '\x01';  // ".symtab" -> ".\x01ymtab"
         const int strtab = static_cast<int>(field<Elf32_Word>(b, shdr(b, symtab) + offsetof(Elf32_Shdr, sh_link)));
         setField<Elf32_Word>(b, shdr(b, strtab) + offsetof(Elf32_Shdr, sh_size), 1);
       }},
  };
  return m;
}

struct Case {
  const char *name;  // the test's name
  // Arguments; {tmp} is the case's own folder, {images} the test images'.
  std::vector<std::string> args;
  int status;
  const char *message;  // a piece of standard error
  Stdout out = Stdout::Capture;
  const char *stdin_path = "/dev/null";
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_NE(tmp_, "");
    const std::string hello = readBytes(kImages + "/hello.elf");
    ASSERT_GT(hello.size(), 1000u);
    writeBytes(tmp_ + "/hello.elf", hello);
    for (const auto &[name, mutate] : mutations()) {
      std::string bytes = hello;
      mutate(bytes);
      writeBytes(tmp_ + "/" + name + ".elf", bytes);
    }
    ASSERT_EQ(mkfifo((tmp_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((tmp_ + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((tmp_ + "/fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((tmp_ + "/folder.png").c_str(), 0700), 0);
    writeBytes(tmp_ + "/binary", hello.substr(0, 300));
    writeBytes(tmp_ + "/long", "1 " + std::string(70000, '4') + "\n");
    writeBytes(tmp_ + "/text", "this is not an image\n");
    writeBytes(tmp_ + "/rx_comment", "# bursts\n0.1 41 42 # AB\n0.2 \"#\" # a hash\n");
    writeBytes(tmp_ + "/script_comment", "0.1 press PA0 0.1 # the button\n");
    writeBytes(tmp_ + "/script_junk", "0.1 drive PA1 high extra\n");
    writeBytes(tmp_ + "/in-0.png", "0.1 press PA0 0.1\n");
    writeBytes(tmp_ + "/script_conflict", "# one pin two ways\n1 drive PC9 high\n2 drive PC9 low\n1 drive PC9 low\n");
    writeBytes(tmp_ + "/script_high", "1 drive PC8-11 high\n");
  }
  std::string expand(std::string arg) const {
    for (const auto &[key, value] : {std::pair<std::string, std::string>{"{tmp}", tmp_},
                                     {"{images}", kImages},
                                     {"{firmware}", TAMSEL_FIRMWARE_DIR}})
      for (size_t at; (at = arg.find(key)) != std::string::npos;) arg.replace(at, key.size(), value);
    return arg;
  }

  test_support::TempFolder folder_{"boardsim-refusal"};
  const std::string &tmp_ = folder_.path();
};

TEST_P(Refusal, StatusAndMessage) {
  const Case &c = GetParam();
  std::vector<std::string> argv{BOARDSIM_COMMAND};
  for (const std::string &a : c.args) argv.push_back(expand(a));
  const CommandResult r = runCommand(argv, c.out, c.stdin_path, 60);
  ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal << " (SIGALRM: it hung)\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(expand(c.message)), std::string::npos) << "standard error:\n" << r.err;
  for (char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "raw byte in the message:\n" << r.err;
  if (c.status == 2 || c.status == 5) {
    EXPECT_EQ(r.out, "") << "refused before the run, yet something ran";
  }
}

const Case kCases[] = {
    // Stop conditions that cannot be met or are met at once.
    {"TimeBelowOneResetCycle",
     {"--until-ms", "1e-10", "{images}/hello.elf"},
     2,
     "below one cycle of the 16 MHz reset clock"},
    {"TimeZero", {"--until-ms", "0", "{images}/hello.elf"}, 2, "below one cycle"},
    {"TimeOfOneResetCycleRuns", {"--until-ms", "0.0000625", "{images}/hello.elf"}, 0, ""},
    {"EmptySymbol", {"--until-symbol", "", "{images}/hello.elf"}, 2, "an empty symbol name"},
    {"UnknownSymbol", {"--until-symbol", "no_such_function", "{images}/hello.elf"}, 2, "no such symbol"},
    {"DataSymbol", {"--until-symbol", "g_initialised", "{images}/model.elf"}, 2, "g_initialised: a data symbol"},
    {"LabelWithoutFunctionType", {"--until-symbol", "Idle", "{images}/model.elf"}, 2, "not a function symbol"},
    {"EntryPoint", {"--until-symbol", "Reset_Handler", "{images}/hello.elf"}, 2, "the entry point"},
    {"FunctionSymbolRuns", {"--until-symbol", "main", "{images}/hello.elf"}, 0, ""},
    // C++ names as the toolchain shows them, with or without parameters.
    {"DemangledNameRuns", {"--until-symbol", "uart::write", "{firmware}/pellory.elf"}, 0, ""},
    {"DemangledNameWithParametersRuns",
     {"--until-symbol", "uart::write(unsigned char)", "{firmware}/pellory.elf"},
     0,
     ""},
    {"AnonymousNamespaceRuns",
     {"--until-symbol", "(anonymous namespace)::enablePortClock", "{firmware}/pellory.elf"},
     0,
     ""},
    {"MangledNameRuns", {"--until-symbol", "_ZN4uart5writeEh", "{firmware}/pellory.elf"}, 0, ""},
    {"MisspeltNameSuggestsTheNearest",
     {"--until-symbol", "uart::wirte", "{firmware}/pellory.elf"},
     2,
     "no such symbol in {firmware}/pellory.elf; the nearest: uart::write(unsigned char)"},
    {"UnqualifiedNameSuggestsTheQualified",
     {"--until-symbol", "enablePortClock", "{firmware}/pellory.elf"},
     2,
     "the nearest: (anonymous namespace)::enablePortClock(GPIO_TypeDef const*)"},
    {"OverloadedNameIsAmbiguous",
     {"--until-symbol", "Print::print", "{firmware}/examples/tft/tft.elf"},
     2,
     "Print::print is ambiguous: Print::print(char const*), Print::print(long, int); give one with its parameters"},
    {"ZeroBytes", {"--until-bytes", "USART1=0", "{images}/hello.elf"}, 2, "0 bytes are sent at once"},
    {"SymbolAndBytes",
     {"--until-symbol", "main", "--until-bytes", "1=3", "{images}/hello.elf"},
     2,
     "cannot be combined"},
    {"StopGivenTwice", {"--until-ms", "5", "--until-ms", "6", "{images}/hello.elf"}, 2, "--until-ms 6: given twice"},

    // Outputs: opened before the run, refused when empty or not a file.
    {"EmptySerialFile", {"--serial", "USART1=", "{images}/hello.elf"}, 2, "--serial USART1=: an empty file name"},
    {"EmptyVcd", {"--vcd", "", "{images}/hello.elf"}, 2, "--vcd \"\": an empty file name"},
    {"EmptyTrace", {"--trace", "=0-1", "{images}/hello.elf"}, 2, "an empty file name"},
    {"VcdIsAFifo", {"--vcd", "{tmp}/fifo", "{images}/hello.elf"}, 2, "{tmp}/fifo is a FIFO"},
    {"SerialIsAFifo", {"--serial", "USART1={tmp}/fifo", "{images}/hello.elf"}, 2, "is a FIFO"},
    {"TraceIsAFolder", {"--trace", "{tmp}/folder", "{images}/hello.elf"}, 2, "{tmp}/folder is a folder"},
    {"VcdIsADevice", {"--vcd", "/dev/full", "{images}/hello.elf"}, 2, "of the devices only /dev/null"},
    {"SerialIsADevice", {"--serial", "USART1=/dev/full", "{images}/hello.elf"}, 2, "/dev/full is a character device"},
    {"VcdToDevNullRuns", {"--vcd", "/dev/null", "--until-ms", "0.5", "{images}/hello.elf"}, 0, ""},
    {"VcdInAMissingFolder", {"--vcd", "{tmp}/none/x.vcd", "{images}/hello.elf"}, 2, "cannot create {tmp}/none/x.vcd"},
    {"VcdIsTheImage", {"--vcd", "{tmp}/hello.elf", "{tmp}/hello.elf"}, 2, "would overwrite the image"},
    {"VcdIsTheImageSpelledOtherwise", {"--vcd", "{tmp}/./hello.elf", "{tmp}/hello.elf"}, 2, "is the image"},
    {"SerialIsAnInput",
     {"--rx", "1={tmp}/rx_comment", "--serial", "1={tmp}/./rx_comment", "{images}/hello.elf"},
     2,
     "is an input file"},
    {"TwoOutputsOneFile",
     {"--vcd", "{tmp}/a", "--trace", "{tmp}/./a", "{images}/hello.elf"},
     2,
     "--vcd writes this file already"},
    {"SerialPortTwice",
     {"--serial", "USART1=none", "--serial", "1=-", "{images}/hello.elf"},
     2,
     "USART1 already goes to none"},
    {"FullDisk",
     {"--until-ms", "1", "{images}/hello.elf"},
     6,
     "cannot write standard output: No space left on device",
     Stdout::DevFull},
    {"FullDiskMerged",
     {"--until-ms", "1", "--pins", "PA0", "{images}/hello.elf"},
     6,
     "No space left on device",
     Stdout::DevFull},
    {"ClosedPipe",
     {"--until-ms", "1", "{images}/hello.elf"},
     6,
     "cannot write standard output: Broken pipe",
     Stdout::ClosedPipe},

    // The display's pictures: PNG names, checked before the run, their
    // times within it.
    {"LcdEmptyName", {"--lcd", "", "{images}/hello.elf"}, 2, "--lcd \"\": an empty file name"},
    {"LcdToStandardOutput", {"--lcd", "-", "{images}/hello.elf"}, 2, "not to standard output"},
    {"LcdNotPng", {"--lcd", "{tmp}/shot.bmp", "{images}/hello.elf"}, 2, "the picture's file name ends in .png"},
    {"LcdIsAFifo", {"--lcd", "{tmp}/fifo.png", "{images}/hello.elf"}, 2, "{tmp}/fifo.png is a FIFO"},
    {"LcdIsAFolder", {"--lcd", "{tmp}/folder.png", "{images}/hello.elf"}, 2, "{tmp}/folder.png is a folder"},
    {"LcdInAMissingFolder",
     {"--lcd", "{tmp}/none/shot.png", "{images}/hello.elf"},
     2,
     "cannot create a temporary file in {tmp}/none"},
    {"LcdAtWithoutLcd", {"--lcd-at", "1", "{images}/hello.elf"}, 2, "--lcd-at: no picture file"},
    {"LcdAtAfterTheRun",
     {"--lcd", "{tmp}/shot.png", "--lcd-at", "0.5,2", "--until-ms", "1", "{images}/hello.elf"},
     2,
     "2 ms is after the end of the run (--until-ms 1)"},
    {"LcdAtTimeTwice", {"--lcd", "{tmp}/shot.png", "--lcd-at", "1,1.0", "{images}/hello.elf"}, 2, "listed twice"},
    {"LcdAtEmptyTime",
     {"--lcd", "{tmp}/shot.png", "--lcd-at", "1,,2", "{images}/hello.elf"},
     2,
     "an empty time in the list"},
    {"LcdAtPictureIsAnotherOutput",
     {"--lcd", "{tmp}/shot.png", "--lcd-at", "0.5", "--vcd", "{tmp}/shot-0.5.png", "{images}/hello.elf"},
     2,
     "--vcd and --lcd-at 0.5 both write {tmp}/shot-0.5.png"},
    {"LcdAtPictureIsAnInput",
     {"--script", "{tmp}/in-0.png", "--lcd", "{tmp}/in.png", "--lcd-at", "0", "{images}/hello.elf"},
     2,
     "--lcd-at 0 {tmp}/in-0.png would overwrite an input file"},
    {"LcdBacklightLevel", {"--lcd-backlight", "dim", "{images}/hello.elf"}, 2, "is high or low"},
    {"LcdPicturesRun",
     {"--lcd", "{tmp}/shot.png", "--lcd-at", "0,0.25", "--until-ms", "0.5", "{images}/hello.elf"},
     0,
     ""},

    // Inputs: regular files or '-', of text, within their limits.
    {"RxFromADevice", {"--rx", "USART1=/dev/zero", "{images}/hello.elf"}, 2, "/dev/zero is a character device"},
    {"ScriptFromADevice", {"--script", "/dev/zero", "{images}/hello.elf"}, 2, "/dev/zero is a character device"},
    {"RxFromAFifo", {"--rx", "USART1={tmp}/fifo", "{images}/hello.elf"}, 2, "{tmp}/fifo is a FIFO"},
    {"ScriptFromAFolder", {"--script", "{tmp}/folder", "{images}/hello.elf"}, 2, "{tmp}/folder is a folder"},
    {"RxFromABinaryFile", {"--rx", "USART1={tmp}/binary", "{images}/hello.elf"}, 2, "line 1: not text (control byte"},
    {"RxWithAnOverlongLine", {"--rx", "USART1={tmp}/long", "{images}/hello.elf"}, 2, "line 1: longer than 65536 bytes"},
    {"RxFromEndlessStandardInput",
     {"--rx", "USART1=-", "{images}/hello.elf"},
     2,
     "standard input is larger than the limit of 16777216 bytes",
     Stdout::Capture,
     "/dev/zero"},
    {"StandardInputTwice",
     {"--rx", "USART1=-", "--script", "-", "{images}/hello.elf"},
     2,
     "standard input is already read"},
    {"ScriptWithTrailingWords",
     {"--script", "{tmp}/script_junk", "{images}/hello.elf"},
     2,
     "line 1: unexpected 'extra' after the value"},
    {"ScriptWithCommentsRuns", {"--script", "{tmp}/script_comment", "--until-ms", "0.5", "{images}/hello.elf"}, 0, ""},
    {"RxWithCommentsRuns", {"--rx", "1={tmp}/rx_comment", "--until-ms", "0.5", "{images}/hello.elf"}, 0, ""},

    // Board options: contradictions whatever the order.
    {"NoCrystalThenFrequency",
     {"--no-crystal", "--hse-hz", "12000000", "{images}/hello.elf"},
     2,
     "--no-crystal and --hse-hz contradict each other"},
    {"FrequencyThenNoCrystal",
     {"--hse-hz", "12000000", "--no-crystal", "{images}/hello.elf"},
     2,
     "--no-crystal and --hse-hz contradict each other"},
    {"NoCrystalWithStartup", {"--hse-startup-cycles", "10", "--no-crystal", "{images}/hello.elf"}, 2, "contradict"},
    {"NoLockWithLockTime", {"--pll-lock-cycles", "5", "--pll-no-lock", "{images}/hello.elf"}, 2, "contradict"},
    {"TwoDrivesAtOnce",
     {"--drive", "PC8-11=high", "--drive", "PC9=low@0", "{images}/hello.elf"},
     2,
     "PC9 is driven high and low at the same time"},
    {"PressesLowAndHighOverlap",
     {"--press", "PA0@1-3", "--press", "PA0@2-4=high", "{images}/hello.elf"},
     2,
     "PA0 is pressed low and high at once"},
    {"OverlappingPressesRun", {"--press", "PA0@0.1-0.3,0.2-0.4", "--until-ms", "0.5", "{images}/hello.elf"}, 0, ""},
    // A contradiction names where each side comes from: the option, or the
    // script file and its line.
    {"ConflictInAScriptNamesItsLines",
     {"--script", "{tmp}/script_conflict", "{images}/hello.elf"},
     2,
     "PC9 is driven high and low at the same time (1 ms): --script {tmp}/script_conflict line 2 and --script "
     "{tmp}/script_conflict line 4"},
    {"ConflictWithAScriptNamesBoth",
     {"--drive", "PC9=low@1", "--script", "{tmp}/script_high", "{images}/hello.elf"},
     2,
     "at the same time (1 ms): --drive PC9=low@1 and --script {tmp}/script_high line 1"},
    {"ConflictOfTwoPressesNamesBoth",
     {"--press", "PA0@1-3", "--press", "PA0@2-4=high", "{images}/hello.elf"},
     2,
     ": --press PA0@1-3 and --press PA0@2-4=high"},

    // Options whose output nobody would see run, with a warning.
    {"BaudOnAPortWithNoOutput",
     {"--baud", "USART2=115200", "--until-ms", "0.5", "{images}/hello.elf"},
     0,
     "warning: --baud USART2=115200: USART2's output goes nowhere (give --serial USART2 to see it)"},
    {"BaudOnAPortSentNowhere",
     {"--serial", "USART1=none", "--baud", "USART1=9600", "--until-ms", "0.5", "{images}/hello.elf"},
     0,
     "USART1's output goes nowhere"},

    // Images.
    {"RelocatableObject", {"{tmp}/rel.elf"}, 5, "a relocatable object (ET_REL"},
    {"SharedObject", {"{tmp}/dyn.elf"}, 5, "(ET_DYN)"},
    {"Elf64", {"{tmp}/elf64.elf"}, 5, "not a 32-bit little-endian ARM image (a 64-bit ELF file)"},
    {"BigEndian", {"{tmp}/msb.elf"}, 5, "(a big-endian ELF file)"},
    {"OtherMachine", {"{tmp}/x86.elf"}, 5, "(made for ELF machine 3)"},
    {"NameTableIndexOutOfRange", {"{tmp}/shstrndx.elf"}, 5, "the section name table index 99 is out of range"},
    {"NameTableNotStrings", {"{tmp}/shstrndx_type.elf"}, 5, "the section name table (section 1) is not a string table"},
    {"SectionHeadersPastTheEnd", {"{tmp}/shoff.elf"}, 5, "the section header table"},
    {"ProgramHeadersPastTheEnd", {"{tmp}/phoff.elf"}, 5, "the program header table"},
    {"SectionPastTheEnd", {"{tmp}/section_past_end.elf"}, 5, "(.symtab) (offset"},
    {"SymbolTableLinkNotStrings", {"{tmp}/symtab_link.elf"}, 5, "links to section 1, which is not a string table"},
    {"SymbolEntriesOfWrongSize", {"{tmp}/symtab_entsize.elf"}, 5, "has entries of 12 bytes (16 expected)"},
    {"SegmentsAtOneAddress", {"{tmp}/same_address.elf"}, 5, "segments 0 and 1 overlap: both load bytes at 0x08000000"},
    {"SegmentPastFlash", {"{tmp}/past_flash.elf"}, 5, "loaded at 0x0807FF00 run past the end of flash"},
    {"SegmentPastSram", {"{tmp}/past_sram.elf"}, 5, "bytes of memory at 0x20000000 run past the end of SRAM"},
    {"SegmentOutsideMemory", {"{tmp}/outside.elf"}, 5, "lie outside flash"},
    {"FileLargerThanMemory", {"{tmp}/filesz.elf"}, 5, "exceed its memory size of 4"},
    {"RawBytesInASectionName", {"{tmp}/raw_section_name.elf"}, 5, "(.\\x01ymtab) lies outside its string table"},
    {"TruncatedImage", {"{tmp}/truncated.elf"}, 5, "lies past the end of the file (the file has"},
    {"NotAnElfFile", {"{tmp}/text"}, 5, "not an ELF file"},
    {"FifoImage", {"{tmp}/fifo"}, 5, "{tmp}/fifo is a FIFO"},
    {"DeviceImage", {"/dev/zero"}, 5, "/dev/zero is a character device"},
    {"FolderImage", {"{tmp}/folder"}, 5, "{tmp}/folder is a folder"},
    {"StrippedImageStackUnknown",
     {"--stats", "--until-ms", "0.5", "{images}/hello-stripped.elf"},
     0,
     "stack used unknown"},
    {"ImageStackKnown", {"--stats", "--until-ms", "0.5", "{images}/hello.elf"}, 0, "bytes (lowest written 0x"},

    // Messages that say which part is wrong.
    {"PinNumber",
     {"--drive", "PC16=high", "{images}/hello.elf"},
     2,
     "no pin 16 in PC16: the pins of a port are 0 to 15"},
    {"PortLetter", {"--drive", "PZ1=high", "{images}/hello.elf"}, 2, "no port Z in PZ1: the ports are A to I"},
    {"RangeOrder", {"--pull", "PC11-8=up", "{images}/hello.elf"}, 2, "PC11-8 runs backwards"},
    {"RangeAcrossPorts", {"--press", "PC8-PD2@1-2", "{images}/hello.elf"}, 2, "PC8-PD2 spans two ports"},
    {"EmptyPinInAList", {"--pins", "PC6,,PC7", "{images}/hello.elf"}, 2, "an empty pin name"},
    {"CrystalInHz",
     {"--hse-hz", "1", "{images}/hello.elf"},
     2,
     "--hse-hz 1: the crystal frequency is in Hz, from 1000000 to 50000000"},
    {"TraceRangeOrder",
     {"--trace", "{tmp}/t=0x40-0x20", "{images}/hello.elf"},
     2,
     "the range 0x40-0x20 runs backwards"},
    {"UnknownPort", {"--serial", "SPI1", "{images}/hello.elf"}, 2, "no serial port 'SPI1'"},
    {"PressLevel", {"--press", "PA0@1-2=up", "{images}/hello.elf"}, 2, "a press holds the pin low or high"},
    {"EmptyInterval", {"--press", "PA0@2-2", "{images}/hello.elf"}, 2, "the interval 2-2 is empty"},

    // The serial buses' devices and their wiring.
    {"UnknownDevice",
     {"--attach", "I2C1:eeprom99@0x50", "{images}/hello.elf"},
     2,
     "no I2C device kind 'eeprom99' (known: eeprom24c32)"},
    {"UnknownBus", {"--attach", "I2C4:eeprom24c32@0x50", "{images}/hello.elf"}, 2, "no I2C bus 'I2C4'"},
    {"ReservedLowAddress",
     {"--attach", "I2C1:eeprom24c32@0x07", "{images}/hello.elf"},
     2,
     "7-bit addresses run from 0x08 to 0x77"},
    {"ReservedHighAddress", {"--attach", "I2C2:eeprom24c32@120", "{images}/hello.elf"}, 2, "address 0x78: 7-bit"},
    {"AddressTheKindCannotHave",
     {"--attach", "I2C1:eeprom24c32@0x3C", "{images}/hello.elf"},
     2,
     "a 24C32 EEPROM (4 KB, 32-byte pages) answers at 0x50 to 0x57 only"},
    {"TwoDevicesAtOneAddress",
     {"--attach", "I2C3:eeprom24c32@0x51", "--attach", "i2c3:EEPROM24C32@81", "{images}/hello.elf"},
     2,
     "I2C3 address 0x51: two devices attached at one address"},
    {"OneAddressOnTwoBuses",
     {"--attach", "I2C1:eeprom24c32@0x50", "--attach", "I2C2:eeprom24c32@0x50", "--until-ms", "1", "--keep-running",
      "{images}/hello.elf"},
     0,
     ""},
    {"ChipSelectNotOnThePackage",
     {"--spi-flash-pins", "PB3,PB4,PB5,PF0", "{images}/hello.elf"},
     2,
     "PF0 is not a pin of the STM32F407VE (its LQFP100 package has ports A to E)"},
    {"ChipSelectOnNoPort", {"--touch-pins", "PB13,PB14,PB15,PJ2,PC5", "{images}/hello.elf"}, 2, "no port J in PJ2"},
    {"ChipSelectOnTheCrystal",
     {"--spi-flash-pins", "PB3,PB4,PB5,PH0", "{images}/hello.elf"},
     2,
     "PH0 carries the crystal"},
    {"WiringOfTooFewPins",
     {"--touch-pins", "PB13,PB14,PB15,PB12", "{images}/hello.elf"},
     2,
     "expected SCK,MISO,MOSI,CS,PEN"},
    {"OnePinOnTwoLines",
     {"--touch-pins", "PB13,PB14,PB15,PB0,PC5", "{images}/hello.elf"},
     2,
     "PB0 is wired to the SPI flash's chip select and to the touch controller's chip select"},
    {"I2cPinsOnAChipSelect",
     {"--attach", "I2C1:eeprom24c32@0x50", "--i2c-pins", "I2C1=PB12,PB7", "{images}/hello.elf"},
     2,
     "PB12 is wired to the touch controller's chip select and to I2C1's SCL"},
    {"I2cPinsTwice",
     {"--i2c-pins", "I2C2=PB10,PB11", "--i2c-pins", "I2C2=PF1,PF0", "{images}/hello.elf"},
     2,
     "I2C2's pins are given already"},
    {"TouchOffThePanel",
     {"--touch", "100,240,10", "{images}/hello.elf"},
     2,
     "--touch 100,240,10: x: above the largest value, 239"},
    {"TouchOfNoTime", {"--touch", "100,10,10,0", "{images}/hello.elf"}, 2, "a touch lasts more than 0 ms"},
    {"TouchWithoutController",
     {"--touch-pins", "none", "--touch", "100,10,10", "{images}/hello.elf"},
     2,
     "a touch at 100 ms: the board has no touch controller"},
    {"FlashFileOfAnotherSize",
     {"--spi-flash-file", "{tmp}/text", "{images}/hello.elf"},
     2,
     "--spi-flash-file {tmp}/text: 21 bytes, not the SPI flash's 2097152"},
    {"FlashFileAFolder", {"--spi-flash-file", "{tmp}/folder", "{images}/hello.elf"}, 2, "{tmp}/folder is a folder"},
    {"FlashFileAFifo", {"--spi-flash-file", "{tmp}/fifo", "{images}/hello.elf"}, 2, "{tmp}/fifo is a FIFO"},
    {"FlashFileTheImage",
     {"--spi-flash-file", "{images}/hello.elf", "{images}/hello.elf"},
     2,
     "would overwrite the image"},
    {"FlashFileWithoutFlash",
     {"--spi-flash-pins", "none", "--spi-flash-file", "{tmp}/flash.bin", "{images}/hello.elf"},
     2,
     "the board has no SPI flash"},
};

INSTANTIATE_TEST_SUITE_P(Boardsim, Refusal, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
