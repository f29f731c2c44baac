// Light or dark as the desktop prefers: GTK_THEME's dark variants, and the dark palette that
// follows from them.

#include "platform/linux/qt/colour_scheme.hpp"

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>

#include <cstdlib>

#include "linux/qt/offscreen_application.hpp"

namespace coastwheel::linux_qt {
namespace {

// The optional has three states: true for a dark variant, false for a named theme that is not
// dark, and nullopt when the variable gives no answer.
struct ThemeCase {
    const char* value;
    std::optional<bool> dark;
};

TEST(ColourSchemeTest, GtkThemeNamesADarkVariantOrSaysNothing) {
    // Dark is recognised after a colon or a hyphen and in either case of its first letter. An
    // empty value counts the same as an unset one.
    for (const ThemeCase& c : {ThemeCase{"Adwaita:dark", true}, ThemeCase{"Yaru-dark", true}, ThemeCase{"Arc-Dark", true},
                               ThemeCase{"Adwaita", false}, ThemeCase{"Adwaita:light", false}, ThemeCase{"", std::nullopt},
                               ThemeCase{nullptr, std::nullopt}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        EXPECT_EQ(gtkThemeIsDark(c.value), c.dark);
    }
}

TEST(ColourSchemeTest, TheDarkPaletteHasLightTextOnDarkGroundEverywhere) {
    const QPalette palette = darkPalette();
    for (const auto& [ground, text] : {std::pair{QPalette::Window, QPalette::WindowText}, std::pair{QPalette::Base, QPalette::Text},
                                       std::pair{QPalette::Button, QPalette::ButtonText},
                                       std::pair{QPalette::Highlight, QPalette::HighlightedText}}) {
        SCOPED_TRACE(static_cast<int>(ground));
        // The difference is signed, so dark text on a light ground fails however strong the
        // contrast is.
        EXPECT_GT(palette.color(text).lightness() - palette.color(ground).lightness(), 100);
    }
    // Disabled text is still readable, but set apart.
    EXPECT_LT(palette.color(QPalette::Disabled, QPalette::Text).lightness(), palette.color(QPalette::Text).lightness());
    EXPECT_GT(palette.color(QPalette::Disabled, QPalette::Text).lightness(), palette.color(QPalette::Base).lightness() + 50);
}

TEST(ColourSchemeTest, ADarkDesktopGetsFusionInTheDarkPaletteAndALightOneIsLeftAlone) {
    // The light case has to run first: the palette belongs to the whole application, so
    // "unchanged" must be measured before the dark one replaces it.
    setenv("GTK_THEME", "Adwaita", 1);
    const QColor before = QApplication::palette().color(QPalette::Window);
    followDesktopColourScheme();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);

    setenv("GTK_THEME", "Adwaita:dark", 1);
    followDesktopColourScheme();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    // Lower-casing makes the comparison independent of how the style spells its name.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // The environment is shared by the whole process, so the variable is removed for whatever runs
    // next.
    unsetenv("GTK_THEME");
}

}  // namespace
}  // namespace coastwheel::linux_qt

// The tests need an application object for the palette and style, hence this runner.
int main(int argc, char** argv) { return coastwheel::testing::runOffscreenTests(argc, argv); }
