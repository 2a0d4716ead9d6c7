// Device control, the DSP hub, the root and the panel hold the generated form by value and
// reach its controls through its members; these checks keep it the plain structure of one
// pointer per created object that they rely on.
#include "ui_Options.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<Ui_Options>, "Ui_Options must stay a plain structure");
static_assert(std::is_trivially_copyable_v<Ui_Options>, "Ui_Options must own nothing");
static_assert(sizeof(Ui_Options) == (725 + 48) * sizeof(void*),
              "Ui_Options holds 725 named objects and 48 spacer items");
static_assert(std::is_base_of_v<Ui_Options, Ui::Options>, "uic's alias Ui::Options");
