#pragma once

// Maps the Japanese Windows font names the windows and stored rich texts ask for onto the
// metric-compatible IPA faces installed here. Call once at start-up, after the application
// object exists; calling it again does no harm.
void MapJapaneseFonts();
