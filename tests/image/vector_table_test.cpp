// Checks of the linked images, read with libelf: Pellory's vector table and
// the layout symbols the reset handler relies on, and the serial slots of
// images that give a port to the driver beside a handler of their own, or
// do without the driver.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Handler bound to each word of the table; "" for the stack pointer and the
// reserved words (which must hold 0).
const char *const kSlots[98] = {
    "", "Reset_Handler", "NMI_Handler", "HardFault_Handler",
    "MemManage_Handler", "BusFault_Handler", "UsageFault_Handler", "",
    "", "", "", "SVC_Handler",
    "DebugMon_Handler", "", "PendSV_Handler", "SysTick_Handler",
    "WWDG_IRQHandler", "PVD_IRQHandler", "TAMP_STAMP_IRQHandler", "RTC_WKUP_IRQHandler",
    "FLASH_IRQHandler", "RCC_IRQHandler", "EXTI0_IRQHandler", "EXTI1_IRQHandler",
    "EXTI2_IRQHandler", "EXTI3_IRQHandler", "EXTI4_IRQHandler", "DMA1_Stream0_IRQHandler",
    "DMA1_Stream1_IRQHandler", "DMA1_Stream2_IRQHandler", "DMA1_Stream3_IRQHandler", "DMA1_Stream4_IRQHandler",
    "DMA1_Stream5_IRQHandler", "DMA1_Stream6_IRQHandler", "ADC_IRQHandler", "CAN1_TX_IRQHandler",
    "CAN1_RX0_IRQHandler", "CAN1_RX1_IRQHandler", "CAN1_SCE_IRQHandler", "EXTI9_5_IRQHandler",
    "TIM1_BRK_TIM9_IRQHandler", "TIM1_UP_TIM10_IRQHandler", "TIM1_TRG_COM_TIM11_IRQHandler", "TIM1_CC_IRQHandler",
    "TIM2_IRQHandler", "TIM3_IRQHandler", "TIM4_IRQHandler", "I2C1_EV_IRQHandler",
    "I2C1_ER_IRQHandler", "I2C2_EV_IRQHandler", "I2C2_ER_IRQHandler", "SPI1_IRQHandler",
    "SPI2_IRQHandler", "USART1_IRQHandler", "USART2_IRQHandler", "USART3_IRQHandler",
    "EXTI15_10_IRQHandler", "RTC_Alarm_IRQHandler", "OTG_FS_WKUP_IRQHandler", "TIM8_BRK_TIM12_IRQHandler",
    "TIM8_UP_TIM13_IRQHandler", "TIM8_TRG_COM_TIM14_IRQHandler", "TIM8_CC_IRQHandler", "DMA1_Stream7_IRQHandler",
    "FSMC_IRQHandler", "SDIO_IRQHandler", "TIM5_IRQHandler", "SPI3_IRQHandler",
    "UART4_IRQHandler", "UART5_IRQHandler", "TIM6_DAC_IRQHandler", "TIM7_IRQHandler",
    "DMA2_Stream0_IRQHandler", "DMA2_Stream1_IRQHandler", "DMA2_Stream2_IRQHandler", "DMA2_Stream3_IRQHandler",
    "DMA2_Stream4_IRQHandler", "ETH_IRQHandler", "ETH_WKUP_IRQHandler", "CAN2_TX_IRQHandler",
    "CAN2_RX0_IRQHandler", "CAN2_RX1_IRQHandler", "CAN2_SCE_IRQHandler", "OTG_FS_IRQHandler",
    "DMA2_Stream5_IRQHandler", "DMA2_Stream6_IRQHandler", "DMA2_Stream7_IRQHandler", "USART6_IRQHandler",
    "I2C3_EV_IRQHandler", "I2C3_ER_IRQHandler", "OTG_HS_EP1_OUT_IRQHandler", "OTG_HS_EP1_IN_IRQHandler",
    "OTG_HS_WKUP_IRQHandler", "OTG_HS_IRQHandler", "DCMI_IRQHandler", "",
    "HASH_RNG_IRQHandler", "FPU_IRQHandler",
};

struct Symbol {
    uint32_t value;
    unsigned binding;
};

class Image {
public:
    explicit Image(const std::string &path) {
        elf_version(EV_CURRENT);
        fd_ = open(path.c_str(), O_RDONLY);
        if (fd_ < 0) {
            return;
        }
        elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
        if (elf_ == nullptr) {
            return;
        }
        size_t shstrndx = 0;
        elf_getshdrstrndx(elf_, &shstrndx);
        for (Elf_Scn *scn = elf_nextscn(elf_, nullptr); scn != nullptr; scn = elf_nextscn(elf_, scn)) {
            GElf_Shdr sh;
            gelf_getshdr(scn, &sh);
            const char *name = elf_strptr(elf_, shstrndx, sh.sh_name);
            if (sh.sh_type == SHT_SYMTAB) {
                read_symbols(scn, sh);
            } else if (name != nullptr && std::strcmp(name, ".isr_vector") == 0) {
                vector_addr = static_cast<uint32_t>(sh.sh_addr);
                Elf_Data *data = elf_getdata(scn, nullptr);
                const auto *w = static_cast<const uint32_t *>(data->d_buf);
                vector.assign(w, w + data->d_size / 4);
            }
        }
    }
    ~Image() {
        if (elf_ != nullptr) {
            elf_end(elf_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return elf_ != nullptr; }

    uint32_t vector_addr = 0;
    std::vector<uint32_t> vector;
    std::map<std::string, Symbol> symbols;

private:
    void read_symbols(Elf_Scn *scn, const GElf_Shdr &sh) {
        Elf_Data *data = elf_getdata(scn, nullptr);
        const size_t count = sh.sh_size / sh.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            gelf_getsym(data, static_cast<int>(i), &sym);
            const char *name = elf_strptr(elf_, sh.sh_link, sym.st_name);
            if (name != nullptr && *name != '\0' && sym.st_shndx != SHN_UNDEF) {
                symbols[name] = {static_cast<uint32_t>(sym.st_value), GELF_ST_BIND(sym.st_info)};
            }
        }
    }
    int fd_ = -1;
    Elf *elf_ = nullptr;
};

class PelloryImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { image = new Image(TAMSEL_FIRMWARE_DIR "/pellory.elf"); }
    static void TearDownTestSuite() {
        delete image;
        image = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(image->ok()) << "build the firmware first: " TAMSEL_FIRMWARE_DIR; }
    static uint32_t sym(const std::string &name) {
        const auto it = image->symbols.find(name);
        EXPECT_NE(it, image->symbols.end()) << name;
        return it == image->symbols.end() ? 0 : it->second.value;
    }
    static Image *image;
};
Image *PelloryImage::image = nullptr;

TEST_F(PelloryImage, VectorTableSitsAtTheStartOfFlash) {
    EXPECT_EQ(image->vector_addr, 0x08000000u);
    ASSERT_EQ(image->vector.size(), 98u);
    EXPECT_EQ(image->vector[0], 0x20020000u);
    EXPECT_EQ(image->vector[1], sym("Reset_Handler") | 1u);
    EXPECT_EQ(image->vector[1] & 1u, 1u) << "Thumb bit";
}

TEST_F(PelloryImage, ReservedWordsAreZero) {
    ASSERT_EQ(image->vector.size(), 98u);
    for (unsigned w : {7u, 8u, 9u, 10u, 13u, 95u}) {
        EXPECT_EQ(image->vector[w], 0u) << "word " << w;
    }
}

// Words of the six serial handlers (16 + their interrupt number).
bool isSerialWord(unsigned w) {
    return w == 16 + 37 || w == 16 + 38 || w == 16 + 39 || w == 16 + 52 || w == 16 + 53 || w == 16 + 71;
}

// Every handler word but the serial ones holds the handler defined under its
// name (strong), or Default_Handler through the start-up's weak alias.
void expectNonSerialSlots(const Image &image, const std::string &what) {
    ASSERT_EQ(image.vector.size(), 98u) << what;
    const auto def = image.symbols.find("Default_Handler");
    ASSERT_NE(def, image.symbols.end()) << what;
    const uint32_t fallback = def->second.value | 1u;
    for (unsigned w = 2; w < 98; ++w) {
        const std::string name = kSlots[w];
        if (name.empty() || isSerialWord(w)) {
            continue;
        }
        const auto it = image.symbols.find(name);
        ASSERT_NE(it, image.symbols.end()) << what << ": " << name;
        const bool own = it->second.binding != STB_WEAK;
        EXPECT_EQ(image.vector[w], own ? (it->second.value | 1u) : fallback) << what << ": word " << w << " " << name;
        if (own) {
            EXPECT_NE(image.vector[w], fallback) << what << ": " << name;
        } else {
            EXPECT_EQ(it->second.value | 1u, fallback) << what << ": " << name << " is a weak alias of Default_Handler";
        }
    }
}

// The serial words: `own` names the handler the application defines for a
// slot (by its own name, see tests/image/images/own_handler); every other
// serial slot holds the driver's handler when the image links the driver,
// Default_Handler when it does not.
void expectSerialSlots(const Image &image, const std::string &what, bool driver,
                       const std::map<unsigned, std::string> &own) {
    ASSERT_EQ(image.vector.size(), 98u) << what;
    const auto def = image.symbols.find("Default_Handler");
    ASSERT_NE(def, image.symbols.end()) << what;
    const uint32_t fallback = def->second.value | 1u;
    for (unsigned w = 2; w < 98; ++w) {
        if (!isSerialWord(w)) {
            continue;
        }
        const auto mine = own.find(w);
        const std::string name = mine != own.end() ? mine->second : kSlots[w];
        const auto it = image.symbols.find(name);
        ASSERT_NE(it, image.symbols.end()) << what << ": " << name;
        EXPECT_EQ(image.vector[w], it->second.value | 1u) << what << ": word " << w << " holds " << name;
        if (mine != own.end() || driver) {
            EXPECT_NE(image.vector[w], fallback) << what << ": word " << w << " (" << name << ") is Default_Handler";
        } else {
            EXPECT_EQ(image.vector[w], fallback) << what << ": word " << w << " (" << name << ") without the driver";
        }
    }
}

TEST_F(PelloryImage, EveryHandlerIsItsOwnOrTheDefault) {
    expectNonSerialSlots(*image, "pellory");
}

TEST_F(PelloryImage, EverySerialSlotHoldsTheDriversHandler) {
    expectSerialSlots(*image, "pellory", true, {});
}

TEST_F(PelloryImage, LayoutSymbols) {
    EXPECT_EQ(sym("_estack"), 0x20020000u);
    for (const char *name : {"_sidata", "_sdata", "_edata", "_sbss", "_ebss"}) {
        EXPECT_EQ(sym(name) % 4, 0u) << name;
    }
    EXPECT_EQ(sym("_sdata"), 0x20000000u);
    EXPECT_LE(sym("_sdata"), sym("_edata"));
    EXPECT_LE(sym("_edata"), sym("_sbss"));
    EXPECT_LE(sym("_sbss"), sym("_ebss"));
    EXPECT_GE(sym("_sidata"), 0x08000000u + 98 * 4);
    EXPECT_EQ(sym("_sccmram"), 0x10000000u);
    EXPECT_EQ(sym("_eccmram"), 0x10000000u);
    EXPECT_EQ(sym("_Min_Heap_Size"), 0x200u);
    EXPECT_EQ(sym("_Min_Stack_Size"), 0x400u);
    EXPECT_LE(sym("_ebss") + 0x200u + 0x400u, 0x20020000u);
}

// uart on USART2 and the application's own USART3_IRQHandler, linked with
// link-time optimisation, with the start-up from an archive, and without
// link-time optimisation: each links (the driver's handlers are weak), and
// its USART3 slot is the application's handler, USART2's the driver's.
TEST(SerialSlots, ApplicationHandlerBesideTheDriver) {
    for (const std::string name : {"own_handler", "own_handler_archive", "own_handler_no_lto"}) {
        const Image image(TAMSEL_FIRMWARE_DIR "/tests/image/images/own_handler/" + name + ".elf");
        ASSERT_TRUE(image.ok()) << name << ": build the firmware first";
        expectSerialSlots(image, name, true, {{16 + 39, "own_usart3_handler"}});
        expectNonSerialSlots(image, name);
    }
}

// An image without the driver: every serial slot is Default_Handler, which
// the layout's PROVIDE gives the six names the start-up only refers to.
TEST(SerialSlots, WithoutTheDriverEverySlotIsTheDefault) {
    const Image image(TAMSEL_FIRMWARE_DIR "/tests/image/images/io_only/io_only.elf");
    ASSERT_TRUE(image.ok()) << "build the firmware first";
    expectSerialSlots(image, "io_only", false, {});
    expectNonSerialSlots(image, "io_only");
}

}  // namespace
