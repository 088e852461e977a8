#include "assets/embedded.h"

#include <array>

// The asset files are pulled into the read-only data of the program by the assembler: BEXO_ASSET_DIR (set
// by CMake) is this folder, BEXO_ASSET_GEN_DIR the build's folder where CMake puts each face gzipped (less
// than half the size; the drawing layer inflates them once). The list is the whole set the program carries.
// The plain section directives are the ones both the ELF and the PE assemblers know.
asm(".section .rodata\n"
    ".balign 16\n"
    "bexo_asset_font_regular:\n"
    ".incbin \"" BEXO_ASSET_GEN_DIR
    "/fonts/PlusJakartaSans-Regular.ttf.gz\"\n"
    "bexo_asset_font_regular_end:\n"
    ".balign 16\n"
    "bexo_asset_font_medium:\n"
    ".incbin \"" BEXO_ASSET_GEN_DIR
    "/fonts/PlusJakartaSans-Medium.ttf.gz\"\n"
    "bexo_asset_font_medium_end:\n"
    ".balign 16\n"
    "bexo_asset_font_semibold:\n"
    ".incbin \"" BEXO_ASSET_GEN_DIR
    "/fonts/PlusJakartaSans-SemiBold.ttf.gz\"\n"
    "bexo_asset_font_semibold_end:\n"
    ".balign 16\n"
    "bexo_asset_font_bold:\n"
    ".incbin \"" BEXO_ASSET_GEN_DIR
    "/fonts/PlusJakartaSans-Bold.ttf.gz\"\n"
    "bexo_asset_font_bold_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_8bitdo:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/8bitdo.png\"\n"
    "bexo_asset_brand_8bitdo_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_ajazz:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/ajazz.png\"\n"
    "bexo_asset_brand_ajazz_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_apple:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/apple.png\"\n"
    "bexo_asset_brand_apple_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_astro:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/astro.png\"\n"
    "bexo_asset_brand_astro_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_asus:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/asus.png\"\n"
    "bexo_asset_brand_asus_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_atk:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/atk.png\"\n"
    "bexo_asset_brand_atk_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_attackshark:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/attackshark.png\"\n"
    "bexo_asset_brand_attackshark_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_aula:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/aula.png\"\n"
    "bexo_asset_brand_aula_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_bose:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/bose.png\"\n"
    "bexo_asset_brand_bose_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_corsair:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/corsair.png\"\n"
    "bexo_asset_brand_corsair_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_dareu:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/dareu.png\"\n"
    "bexo_asset_brand_dareu_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_edifier:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/edifier.png\"\n"
    "bexo_asset_brand_edifier_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_endgamegear:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/endgamegear.png\"\n"
    "bexo_asset_brand_endgamegear_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_fifine:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/fifine.png\"\n"
    "bexo_asset_brand_fifine_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_glorious:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/glorious.png\"\n"
    "bexo_asset_brand_glorious_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_google:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/google.png\"\n"
    "bexo_asset_brand_google_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_hyperx:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/hyperx.png\"\n"
    "bexo_asset_brand_hyperx_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_jbl:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/jbl.png\"\n"
    "bexo_asset_brand_jbl_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_keychron:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/keychron.png\"\n"
    "bexo_asset_brand_keychron_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_lamzu:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/lamzu.png\"\n"
    "bexo_asset_brand_lamzu_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_logitech:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/logitech.png\"\n"
    "bexo_asset_brand_logitech_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_mchose:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/mchose.png\"\n"
    "bexo_asset_brand_mchose_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_nintendo:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/nintendo.png\"\n"
    "bexo_asset_brand_nintendo_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_playstation:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/playstation.png\"\n"
    "bexo_asset_brand_playstation_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_pulsar:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/pulsar.png\"\n"
    "bexo_asset_brand_pulsar_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_rapoo:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/rapoo.png\"\n"
    "bexo_asset_brand_rapoo_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_razer:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/razer.png\"\n"
    "bexo_asset_brand_razer_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_redragon:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/redragon.png\"\n"
    "bexo_asset_brand_redragon_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_samsung:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/samsung.png\"\n"
    "bexo_asset_brand_samsung_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_sennheiser:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/sennheiser.png\"\n"
    "bexo_asset_brand_sennheiser_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_sony:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/sony.png\"\n"
    "bexo_asset_brand_sony_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_steelseries:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/steelseries.png\"\n"
    "bexo_asset_brand_steelseries_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_wooting:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/wooting.png\"\n"
    "bexo_asset_brand_wooting_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_xbox:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/xbox.png\"\n"
    "bexo_asset_brand_xbox_end:\n"
    ".balign 16\n"
    "bexo_asset_brand_zaopin:\n"
    ".incbin \"" BEXO_ASSET_DIR
    "/brands/zaopin.png\"\n"
    "bexo_asset_brand_zaopin_end:\n"
    "\n.text\n");

extern "C" {
extern const uint8_t bexo_asset_font_regular[], bexo_asset_font_regular_end[];
extern const uint8_t bexo_asset_font_medium[], bexo_asset_font_medium_end[];
extern const uint8_t bexo_asset_font_semibold[], bexo_asset_font_semibold_end[];
extern const uint8_t bexo_asset_font_bold[], bexo_asset_font_bold_end[];
extern const uint8_t bexo_asset_brand_8bitdo[], bexo_asset_brand_8bitdo_end[];
extern const uint8_t bexo_asset_brand_ajazz[], bexo_asset_brand_ajazz_end[];
extern const uint8_t bexo_asset_brand_apple[], bexo_asset_brand_apple_end[];
extern const uint8_t bexo_asset_brand_astro[], bexo_asset_brand_astro_end[];
extern const uint8_t bexo_asset_brand_asus[], bexo_asset_brand_asus_end[];
extern const uint8_t bexo_asset_brand_atk[], bexo_asset_brand_atk_end[];
extern const uint8_t bexo_asset_brand_attackshark[], bexo_asset_brand_attackshark_end[];
extern const uint8_t bexo_asset_brand_aula[], bexo_asset_brand_aula_end[];
extern const uint8_t bexo_asset_brand_bose[], bexo_asset_brand_bose_end[];
extern const uint8_t bexo_asset_brand_corsair[], bexo_asset_brand_corsair_end[];
extern const uint8_t bexo_asset_brand_dareu[], bexo_asset_brand_dareu_end[];
extern const uint8_t bexo_asset_brand_edifier[], bexo_asset_brand_edifier_end[];
extern const uint8_t bexo_asset_brand_endgamegear[], bexo_asset_brand_endgamegear_end[];
extern const uint8_t bexo_asset_brand_fifine[], bexo_asset_brand_fifine_end[];
extern const uint8_t bexo_asset_brand_glorious[], bexo_asset_brand_glorious_end[];
extern const uint8_t bexo_asset_brand_google[], bexo_asset_brand_google_end[];
extern const uint8_t bexo_asset_brand_hyperx[], bexo_asset_brand_hyperx_end[];
extern const uint8_t bexo_asset_brand_jbl[], bexo_asset_brand_jbl_end[];
extern const uint8_t bexo_asset_brand_keychron[], bexo_asset_brand_keychron_end[];
extern const uint8_t bexo_asset_brand_lamzu[], bexo_asset_brand_lamzu_end[];
extern const uint8_t bexo_asset_brand_logitech[], bexo_asset_brand_logitech_end[];
extern const uint8_t bexo_asset_brand_mchose[], bexo_asset_brand_mchose_end[];
extern const uint8_t bexo_asset_brand_nintendo[], bexo_asset_brand_nintendo_end[];
extern const uint8_t bexo_asset_brand_playstation[], bexo_asset_brand_playstation_end[];
extern const uint8_t bexo_asset_brand_pulsar[], bexo_asset_brand_pulsar_end[];
extern const uint8_t bexo_asset_brand_rapoo[], bexo_asset_brand_rapoo_end[];
extern const uint8_t bexo_asset_brand_razer[], bexo_asset_brand_razer_end[];
extern const uint8_t bexo_asset_brand_redragon[], bexo_asset_brand_redragon_end[];
extern const uint8_t bexo_asset_brand_samsung[], bexo_asset_brand_samsung_end[];
extern const uint8_t bexo_asset_brand_sennheiser[], bexo_asset_brand_sennheiser_end[];
extern const uint8_t bexo_asset_brand_sony[], bexo_asset_brand_sony_end[];
extern const uint8_t bexo_asset_brand_steelseries[], bexo_asset_brand_steelseries_end[];
extern const uint8_t bexo_asset_brand_wooting[], bexo_asset_brand_wooting_end[];
extern const uint8_t bexo_asset_brand_xbox[], bexo_asset_brand_xbox_end[];
extern const uint8_t bexo_asset_brand_zaopin[], bexo_asset_brand_zaopin_end[];
}

namespace bexo::assets {

namespace {

struct Entry {
    std::string_view name;
    const uint8_t* begin;
    const uint8_t* end;
};

const Entry kFiles[] = {
    {"fonts/PlusJakartaSans-Regular.ttf.gz", bexo_asset_font_regular, bexo_asset_font_regular_end},
    {"fonts/PlusJakartaSans-Medium.ttf.gz", bexo_asset_font_medium, bexo_asset_font_medium_end},
    {"fonts/PlusJakartaSans-SemiBold.ttf.gz", bexo_asset_font_semibold, bexo_asset_font_semibold_end},
    {"fonts/PlusJakartaSans-Bold.ttf.gz", bexo_asset_font_bold, bexo_asset_font_bold_end},
    {"brands/8bitdo.png", bexo_asset_brand_8bitdo, bexo_asset_brand_8bitdo_end},
    {"brands/ajazz.png", bexo_asset_brand_ajazz, bexo_asset_brand_ajazz_end},
    {"brands/apple.png", bexo_asset_brand_apple, bexo_asset_brand_apple_end},
    {"brands/astro.png", bexo_asset_brand_astro, bexo_asset_brand_astro_end},
    {"brands/asus.png", bexo_asset_brand_asus, bexo_asset_brand_asus_end},
    {"brands/atk.png", bexo_asset_brand_atk, bexo_asset_brand_atk_end},
    {"brands/attackshark.png", bexo_asset_brand_attackshark, bexo_asset_brand_attackshark_end},
    {"brands/aula.png", bexo_asset_brand_aula, bexo_asset_brand_aula_end},
    {"brands/bose.png", bexo_asset_brand_bose, bexo_asset_brand_bose_end},
    {"brands/corsair.png", bexo_asset_brand_corsair, bexo_asset_brand_corsair_end},
    {"brands/dareu.png", bexo_asset_brand_dareu, bexo_asset_brand_dareu_end},
    {"brands/edifier.png", bexo_asset_brand_edifier, bexo_asset_brand_edifier_end},
    {"brands/endgamegear.png", bexo_asset_brand_endgamegear, bexo_asset_brand_endgamegear_end},
    {"brands/fifine.png", bexo_asset_brand_fifine, bexo_asset_brand_fifine_end},
    {"brands/glorious.png", bexo_asset_brand_glorious, bexo_asset_brand_glorious_end},
    {"brands/google.png", bexo_asset_brand_google, bexo_asset_brand_google_end},
    {"brands/hyperx.png", bexo_asset_brand_hyperx, bexo_asset_brand_hyperx_end},
    {"brands/jbl.png", bexo_asset_brand_jbl, bexo_asset_brand_jbl_end},
    {"brands/keychron.png", bexo_asset_brand_keychron, bexo_asset_brand_keychron_end},
    {"brands/lamzu.png", bexo_asset_brand_lamzu, bexo_asset_brand_lamzu_end},
    {"brands/logitech.png", bexo_asset_brand_logitech, bexo_asset_brand_logitech_end},
    {"brands/mchose.png", bexo_asset_brand_mchose, bexo_asset_brand_mchose_end},
    {"brands/nintendo.png", bexo_asset_brand_nintendo, bexo_asset_brand_nintendo_end},
    {"brands/playstation.png", bexo_asset_brand_playstation, bexo_asset_brand_playstation_end},
    {"brands/pulsar.png", bexo_asset_brand_pulsar, bexo_asset_brand_pulsar_end},
    {"brands/rapoo.png", bexo_asset_brand_rapoo, bexo_asset_brand_rapoo_end},
    {"brands/razer.png", bexo_asset_brand_razer, bexo_asset_brand_razer_end},
    {"brands/redragon.png", bexo_asset_brand_redragon, bexo_asset_brand_redragon_end},
    {"brands/samsung.png", bexo_asset_brand_samsung, bexo_asset_brand_samsung_end},
    {"brands/sennheiser.png", bexo_asset_brand_sennheiser, bexo_asset_brand_sennheiser_end},
    {"brands/sony.png", bexo_asset_brand_sony, bexo_asset_brand_sony_end},
    {"brands/steelseries.png", bexo_asset_brand_steelseries, bexo_asset_brand_steelseries_end},
    {"brands/wooting.png", bexo_asset_brand_wooting, bexo_asset_brand_wooting_end},
    {"brands/xbox.png", bexo_asset_brand_xbox, bexo_asset_brand_xbox_end},
    {"brands/zaopin.png", bexo_asset_brand_zaopin, bexo_asset_brand_zaopin_end},
};

std::span<const uint8_t> bytes(const Entry& e) {
    return {e.begin, size_t(e.end - e.begin)};
}

}  // namespace

std::span<const uint8_t> EmbeddedFile(std::string_view name) {
    for (const auto& e : kFiles)
        if (e.name == name) return bytes(e);
    return {};
}

std::span<const std::span<const uint8_t>> EmbeddedFonts() {
    static const std::array<std::span<const uint8_t>, 4> fonts = {bytes(kFiles[0]), bytes(kFiles[1]), bytes(kFiles[2]),
                                                                  bytes(kFiles[3])};
    return fonts;
}

}  // namespace bexo::assets
