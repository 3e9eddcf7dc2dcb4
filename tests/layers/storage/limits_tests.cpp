// Every tree the changes build loads again: adding, moving and transferring layers stop at the layer
// count and the nesting depth that stored layer data holds, with nothing changed.

#include "../changes/changesSupport.h"

#include "layers/SkinLayerStorage.h"
#include "layers/errors.h"

namespace changestest {
namespace {

using namespace SkinLayerChanges;

const std::string TOO_DEEP = "layers nest at most 1000 levels deep";
const std::string TOO_MANY = "a layer stack holds at most 1024 layers";

class TreeLimits : public ChangesFixture {
protected:
    void expectRefused(SkinLayerChange& change, const std::string& message) {
        const std::vector<std::string> before = now();
        try {
            change.execute();
            ADD_FAILURE() << "no error; expected \"" << message << "\"";
        } catch (const StatusException& e) {
            EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
            EXPECT_EQ(message, e.message.asChar());
        }
        EXPECT_TRUE(samePicture(before, now()));
    }
    // A chain of empty layers below parent; the last one.
    SkinLayer* chain(SkinLayer* parent, unsigned length) {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned i = 0; i < length; i++) {
            SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
            layer->setParent(parent, SkinLayer::LAYER_POSITION_LAST);
            parent = layer;
        }
        return parent;
    }
};

// The fixture's tree: base, top, group > child at levels 1, 1, 1, 2.
TEST_F(TreeLimits, LayersNestAtMostAsDeepAsStoredDataHolds) {
    SkinLayer* deepest = chain(base, LAYER_DATA_MAX_DEPTH - 1);  // level 1000
    auto below = issued(SkinLayerChanges::addLayer("below", deepest, false));
    expectRefused(*below, TOO_DEEP);
    auto fits = issued(SkinLayerChanges::addLayer("fits", deepest->getParent(), false));
    fits->execute();
    fits->undo();

    // child (level 2) moved below the layer at level 999 would be at 1000: allowed; group with child
    // (two levels) is refused.
    SkinLayer* level999 = deepest->getParent();
    auto moveGroup = issued(changeLayerParent(*group, *level999));
    expectRefused(*moveGroup, TOO_DEEP);
    auto moveChild = issued(changeLayerParent(*child, *level999));
    moveChild->execute();
    EXPECT_EQ(child->getParent(), level999);
}

TEST_F(TreeLimits, AStackHoldsAtMostAsManyLayersAsStoredDataHolds) {
    chain(manager->rootLayer, 1);
    SkinLayer* removed = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned i = 5; i < LAYER_DATA_MAX_LAYERS; i++) chain(manager->rootLayer, 1);
    }
    auto add = issued(SkinLayerChanges::addLayer("one more", manager->rootLayer, false));
    expectRefused(*add, TOO_MANY);
    // A layer outside the tree coming back would pass the count; one moved inside the tree adds none.
    auto back = issued(changeLayerParent(*removed, *manager->rootLayer));
    expectRefused(*back, TOO_MANY);
    auto inside = issued(changeLayerParent(*child, *top));
    inside->execute();
    EXPECT_EQ(child->getParent(), top);

    buildOther();
    auto transfer = new TransferWeightsChange();
    transfer->targetManager = other.get();
    auto issuedTransfer = issued(transfer);
    for (unsigned i = 0; i < 3; i++) transfer->influenceMapping[i] = i;
    // The target's one layer and 1024 copies.
    expectRefused(*issuedTransfer, TOO_MANY);
}

}  // namespace
}  // namespace changestest
