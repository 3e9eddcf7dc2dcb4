#include "host/weightToolChecks.h"

#include "host/SkinLayerPaintContextCmds.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/errors.h"
#include "layers/utils.h"
#include "tools/WeightsModifierEngine.h"

#include <maya/MDagPath.h>
#include <maya/MGlobal.h>
#include <maya/MItSelectionList.h>
#include <maya/MObject.h>
#include <maya/MRichSelection.h>
#include <maya/MSelectionList.h>

namespace WeightToolChecks {

void requireCurrentLayers(WeightsModifierEngine& engine) {
    MSelectionList targets = engine.objects;
    if (engine.useNativeSoftSelection) {
        // The engine takes its vertices from the host's soft selection then.
        MRichSelection rich;
        MGlobal::getRichSelection(rich, true);
        targets.clear();
        rich.getSelection(targets);
    }
    for (MItSelectionList it(targets); !it.isDone(); it.next()) {
        MDagPath path;
        MObject component;
        if (!it.getDagPath(path, component)) {
            continue;
        }
        SkinLayerManager* manager = SkinLayerManager::findManager(path);
        const bool hasLayers = manager != NULL && !manager->rootLayer->children.empty();
        if (hasLayers && !manager->isInTree(manager->currentLayer)) {
            throwStatusException("no current layer", MStatus(MStatus::kFailure));
        }
    }
}

void closeOpenPaintStroke() { LayerPaintCmds::currStrokeInfo.closeOpenStrokes(); }

}  // namespace WeightToolChecks
