#include "lightinglayer/lumadex/show/lumadex_image.h"

xtti::member_map const Lumadex::Image::member_list = XTTI_MEMBERS(Lumadex::Image);

// Code and name are shared by every stored show.
XTTI_CLASS(Lumadex_Image, Lumadex::Image, 1404, "Image", Lumadex::Image::member_list, lifecycle, class_compare,
           class_text);
