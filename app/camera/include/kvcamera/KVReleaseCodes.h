#pragma once
// The release codes the application sends are the dispatcher's (QSDK_RELEASE_*, passed through
// unchanged), with the releases that take a picture on either path. A busy camera: the
// session's release calls answer the dispatcher's QSDK_ERR_BUSY_RETRY; the bundle's Shoot
// export, and the camera object while another release runs, KORVLR_ERR_BUSY.
#include "qsdk/QSDK.h"
