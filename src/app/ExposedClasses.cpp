// The registration of every exposed class: the composition root names each subsystem's bindings.
#include "app/ExposedClasses.h"

#include "app/AppBinding.h"
#include "effects/EffectsBinding.h"
#include "hotupdate/HotUpdateBinding.h"
#include "native/NativeBinding.h"
#include "net/NetBinding.h"
#include "platform/particles/ParticleBinding.h"
#include "platform/animation/AnimationBinding.h"
#include "platform/audio/AudioBinding.h"
#include "platform/physics/PhysicsBinding.h"
#include "platform/graphics/RenderBinding.h"
#include "platform/binding/EngineBinding.h"
#include "platform/uikit/UiBinding.h"
#include "resources/ResourceBinding.h"
#include "script/ScriptHostBinding.h"
#include "tween/TweenBinding.h"
#include "ui/RichTextBinding.h"
#include "ui/SmallWidgetsBinding.h"
#include "ui/UiHostBinding.h"
#include "ui/UiImageBinding.h"
#include "ui/UiListBinding.h"
#include "ui/UiTabsBinding.h"
#include "util/UtilBinding.h"

namespace tw {

void registerExposedClasses() {
    // The registrations are the same every time: once per process is enough.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // A new subsystem adds its bindXxxClasses() call here (and its binding header above); nothing
    // below app/ registers classes of other subsystems.
    bindEngineTypes();
    bindRenderTypes();
    bindUiTypes();
    bindAppClasses();
    bindScriptHostClasses();
    bindNetClasses();
    bindUiHostClasses();
    bindUiListClasses();
    bindUiTabsClasses();
    bindUiImageClasses();
    bindNativeClasses();
    bindHotUpdateClasses();
    bindTweenClasses();
    bindSmallWidgetClasses();
    bindRichTextClasses();
    bindResourceClasses();
    bindPhysicsTypes();
    bindParticleTypes();
    bindAudioTypes();
    bindAnimationTypes();
    bindUtilClasses();
    bindEffectsClasses();
}

}  // namespace tw
