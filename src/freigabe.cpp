#include "freigabe.h"

#include "ax.h"
#include "ffi/ax.h"

namespace ax {

bool freigabe_veraltet() {
    auto sys = AxElement::system_wide();
    if (!sys) return false;
    // Any attribute will do: a refused call fails before the attribute is looked at.
    auto wert = ffi::ax::copy_attribute_value(sys->roh(), "AXFocusedApplication");
    if (wert) {
        if (auto* e = std::get_if<ffi::ax::Element>(&*wert)) ffi::ax::release(*e);
        return false;
    }
    return wert.error() == ffi::ax::kAXErrorAPIDisabled && is_trusted(false);
}

}  // namespace ax
