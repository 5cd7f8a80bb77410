// Until the analysis toolbox serves the adaptors' reads, every frame reads as
// one it holds nothing for.
#include "adaptation/adaptor_frame.h"

namespace zo {

const ir_grid *adaptor_frame_ir_grid(const atbx_frame *) {
    return nullptr;
}

adaptor_frame_facts adaptor_read_frame(atbx_frame *frame) {
    adaptor_frame_facts facts;
    facts.present = frame != nullptr;
    facts.ir = adaptor_frame_ir_grid(frame);
    return facts;
}

}  // namespace zo
