/*
 * Swaps the source object in a slot for one of another kind and maps a source to its menu number.
 * The old object is asked for its film adaptor state, then destroyed, and only then is the new one
 * built, set up and sized. Callers must expect an empty slot afterwards.
 */
#include "card/source/create_source.h"

#include <new>

#include "card/source/demo_source.h"
#include "card/source/pv700.h"
#include "card/source/tk400.h"
#include "card/source/tk900.h"

namespace orv::source {

void createSource(std::unique_ptr<CSource>& slot, SourceContext& ctx, int kind, bool filmAdaptor, bool demoMode)
{
    ctx.ui.stepCursor();
    bool carriedFilm = filmAdaptor;
    if (slot) {
        const uint32_t id = slot->Identity();
        if (id == SOURCE_ID_TK900 || id == SOURCE_ID_TK900FILM) {
            auto* old = static_cast<CTK900Source*>(slot.get());
            if (id == SOURCE_ID_TK900)
                old->setFilmAdaptor(filmAdaptor);
            // Read before the reset below destroys the old object. A film source keeps its own
            // flag here, whatever the argument says.
            carriedFilm = old->filmAdaptor();
        }
    }
    // Assigning over a live slot would build the new source first, and the old destructor would
    // then shut down the link just started.
    slot.reset();
    try {
        if (demoMode)
            slot = std::make_unique<CDemoSource>(ctx);
        else if (kind == kKindTK900 && filmAdaptor)
            slot = std::make_unique<CTK900FilmSource>(ctx);
        else if (kind == kKindTK900) {
            auto tk900 = std::make_unique<CTK900Source>(ctx);
            tk900->setFilmAdaptor(carriedFilm);
            slot = std::move(tk900);
        } else if (kind == kKindTK400)
            slot = std::make_unique<CTK400Source>(ctx);
        else if (kind == kKindPV700)
            slot = std::make_unique<CPV700Source>(ctx);
        else
            slot = std::make_unique<CDeskImagerSource>(ctx);
    } catch (const std::bad_alloc&) {
        slot.reset();
        return;
    }
    slot->Setup();
    if (slot->IsPal())
        slot->setThumbnailSize(kThumbWidthPal, kThumbHeightPal);
    else
        slot->setThumbnailSize(kThumbWidthNtsc, kThumbHeightNtsc);
}

int sourceMenuId(uint32_t identity, bool liveWindow)
{
    if (liveWindow)
        return kMenuLive;
    return identity == SOURCE_ID_TK400 ? kMenuTK400 : kMenuCamera;
}

}  // namespace orv::source
