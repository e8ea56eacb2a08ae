// The application as the system's handler of its URL schemes: a desktop entry,
// $XDG_DATA_HOME/applications/<identifier>.desktop, whose Exec line takes the link (%u) and
// whose MimeType lists x-scheme-handler/<scheme> for each scheme. Opening such a link then
// starts this program with it, and a running instance receives it as a second launch. Where
// the package installed such an entry for this executable, that one serves and none is written.
#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kv::platform::gtk {

// Writes the entry and, for a scheme that has no default handler yet, makes it the default.
Status register_url_schemes(const std::string& identifier, const std::string& name,
                            const std::vector<std::string>& schemes);

}  // namespace kv::platform::gtk
