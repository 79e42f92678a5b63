#pragma once
// The pictures of an advert record as the screens show them: the banner's frames and the large
// picture, decoded by the hooks the records call (installed once at start-up).
#include "adverts/gui/AnimImage.h"

class ReklamRecord;

void InstallReklamPictureHooks();
// The record's banner and large picture; null while the record holds no pictures.
CAnimImage* ReklamBannerImage(ReklamRecord& advert);
CDibBitmap* ReklamLargePicture(ReklamRecord& advert);
