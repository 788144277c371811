// The program's resources: the embedded resource files, parsed once.
#include "win/res/resource_script.h"

namespace orv::win::res {

const ResourceSet& builtin()
{
    static const ResourceSet set = [] {
        ResourceSet s;
        for (const EmbeddedFile& f : embeddedFiles())
            s.parse(f.text, f.origin);
        return s;
    }();
    return set;
}

}  // namespace orv::win::res
