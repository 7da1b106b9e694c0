// Scene-file declaration of the hollow image. It is not exported to the scripts: scene files name
// it, and the scripts reach it only through reflection, with the fields of Image.
#include "ui/UiImageBinding.h"

#include "platform/binding/ClassBinder.h"
#include "ui/UIImage.h"

namespace tw {

void bindUiImageClasses() {
    defineClass<UIImage>("UIImage", false)
        .base<Image>()
        .component()
        .property("polygonCollider", [](UIImage& i) { return i.polygonCollider.get(); },
                  doc("The object's polygon collider, taken when the image is created: the hit outline."))
        .describe("An image hit only inside its object's polygon collider, with holes cut by a mask texture.");
}

}  // namespace tw
