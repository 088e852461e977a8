#pragma once

// The USB vendor IDs (and the few product IDs) that the device sources and the brand table match on,
// each named once. A vendor ID is the one the USB-IF gave the company, which is not always the brand on
// the box: the comments say which brand's devices carry it.

#include <cstdint>

namespace bexo::hid {

inline constexpr uint16_t kVendorHP = 0x03F0;         // HP, Inc.: HyperX headsets made since HP bought the brand
inline constexpr uint16_t kVendorMicrosoft = 0x045E;  // Xbox controllers
inline constexpr uint16_t kVendorLogitech = 0x046D;
inline constexpr uint16_t kVendorSony = 0x054C;
inline constexpr uint16_t kVendorNintendo = 0x057E;
inline constexpr uint16_t kVendorBose = 0x05A7;
inline constexpr uint16_t kVendorApple = 0x05AC;     // also given by the receivers of SONiX keyboards
inline constexpr uint16_t kVendorPixart = 0x093A;    // Pixart Imaging: Glorious mice
inline constexpr uint16_t kVendorKingston = 0x0951;  // Kingston Technology: HyperX headsets made before HP
inline constexpr uint16_t kVendorAsus = 0x0B05;      // ASUSTek: ROG devices
inline constexpr uint16_t kVendorJBL = 0x0ECB;
inline constexpr uint16_t kVendorSteelSeries = 0x1038;
inline constexpr uint16_t kVendorSennheiser = 0x1395;  // DSEA: Sennheiser's gaming headsets
inline constexpr uint16_t kVendorRazer = 0x1532;
inline constexpr uint16_t kVendorCorsair = 0x1B1C;
inline constexpr uint16_t kVendorRapoo = 0x24AE;
inline constexpr uint16_t kVendorSinoWealth = 0x258A;  // Sino Wealth: Glorious mice
inline constexpr uint16_t kVendorDareu = 0x260D;
inline constexpr uint16_t kVendorMCHOSE = 0x291D;
inline constexpr uint16_t kVendor8BitDo = 0x2DC8;
inline constexpr uint16_t kVendorWooting = 0x31E3;
inline constexpr uint16_t kVendorEndgameGear = 0x3367;
inline constexpr uint16_t kVendorKeychron = 0x3434;
inline constexpr uint16_t kVendorLamzuVGN = 0x3554;  // the Nordic-based mice of Lamzu and VGN / VXE
inline constexpr uint16_t kVendorPulsar = 0x3710;
inline constexpr uint16_t kVendorCompx = 0x373B;  // Compx mouse dongles (ATK, Kysona)
inline constexpr uint16_t kVendorAstro = 0x9886;  // Astro Gaming

// Product IDs of the models that more than one table knows.
inline constexpr uint16_t kProductDualShock4 = 0x05C4;         // Sony, first generation
inline constexpr uint16_t kProductDualShock4V2 = 0x09CC;       // Sony, second generation
inline constexpr uint16_t kProductDualShock4Adapter = 0x0BA0;  // Sony's wireless adapter of the DualShock 4
inline constexpr uint16_t kProductDualSense = 0x0CE6;
inline constexpr uint16_t kProductDualSenseEdge = 0x0DF2;
inline constexpr uint16_t kProductInzoneH9 = 0x0E09;
inline constexpr uint16_t kProductInzoneH7 = 0x0E0B;
inline constexpr uint16_t kProductInzoneBuds = 0x0E55;
inline constexpr uint16_t kProductInzoneH5 = 0x0E9A;
inline constexpr uint16_t kProductSwitchPro = 0x2009;  // Nintendo
inline constexpr uint16_t kProductCompx8K = 0x11D9;    // the ATK mouse's 8 kHz Compx dongle

}  // namespace bexo::hid
