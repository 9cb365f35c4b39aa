#pragma once

namespace zorvik {

// Initialises GMime once per process (UTF-8 for encoded parameters).
void EnsureGMime();

} // namespace zorvik
