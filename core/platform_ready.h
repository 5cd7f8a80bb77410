// The instance lifecycle needs the arena and the platform layer (makernote
// container, NVM parser), which come from their own branches. Until both are
// in the tree, the sources and tests that need them compile to nothing, so the
// rest of the frame builds and is tested on its own. Delete this gate once
// they have been merged.
#pragma once

#if __has_include("toolkit/arena.h") && __has_include("platform/zo_nvm.h")
#define ZO_KVO_FRAME_PLATFORM 1
#else
#define ZO_KVO_FRAME_PLATFORM 0
#endif
