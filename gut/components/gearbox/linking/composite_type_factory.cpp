/*
 * Gathers the built-in models into one list, calling each accessor once and copying its entry. The
 * caller owns the result and can change it without touching the accessors' entries.
 */
#include "gearbox/linking/composite_type_factory.h"

namespace GearBox {

std::vector<CompositeType> CompositeTypeFactory::Table()
{
    using F = CompositeTypeFactory;
    // The order carries meaning where rows share a name: GetQLV2 stands before GetQLHD, so the
    // Global and Layer names that both list belong to GetQLV2 first. Moving these two would change
    // which row opens a run. The braces copy each entry into an initializer list and the vector
    // copies it again, so a call is best made once and its result kept.
    return {F::GetQL2(),
            F::GetQL3(),
            F::GetQLV2(),
            F::GetQLHD(),
            F::GetPyloHD(),
            F::GetPandorasBoxV2(),
            F::GetPandorasBoxV3(),
            F::GetPandorasBoxV35(),
            F::GetPandorasBoxV4(),
            F::GetPandorasBoxV4Pro(),
            F::GetPandorasBoxV4Server(),
            F::GetPandorasBoxV41(),
            F::GetPandorasBoxV5(),
            F::GetGreenHippoV2(),
            F::GetGreenHippoV3(),
            F::GetGreenHippoV31(),
            F::GetGreenHippoV32(),
            F::GetGreenHippoV4(),
            F::GetArkaosMediaMaster(),
            F::GetArkaosMediaMasterV10(),
            F::GetArkaosMediaMasterV11(),
            F::GetArkaosMediaMasterMini(),
            F::GetArkaosMediaMasterTiny(),
            F::GetKestrineV3(),
            F::GetKestrineV4(),
            F::GetMboxStudio(),
            F::GetMboxExtreme(),
            F::GetMboxExtremeV2(),
            F::GetMboxExtremeV3(),
            F::GetMboxMiniV38(),
            F::GetMboxStudioV38(),
            F::GetMboxDesignerV36(),
            F::GetMboxDesignerV38(),
            F::GetMboxMiniV39(),
            F::GetMboxDesignerV39(),
            F::GetMboxMiniV310(),
            F::GetMboxDesignerV310(),
            F::GetMboxMiniV311(),
            F::GetMboxDesignerV311(),
            F::GetMboxMiniV312(),
            F::GetMboxDesignerV312(),
            F::GetMboxStudioV4(),
            F::GetMboxMiniV4(),
            F::GetMboxDesignerV4(),
            F::GetProVideoPlayer(),
            F::GetXAgora(),
            F::GetEmotion(),
            F::GetVosk(),
            F::GetD3()};
}

} // namespace GearBox
