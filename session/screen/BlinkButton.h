#pragma once
// The transfer screen's lamps: an owner-drawn button whose image strip holds four looks one
// below the other (normal, pressed, the lit phase of blinking, off).
#include "platform/gui/Controls.h"

class CBlinkButton : public CButton {
public:
    static constexpr UINT_PTR kBlinkTimer = 69;
    static constexpr UINT kBlinkMs = 500;

    CBlinkButton() = default;
    void SetImages(CBitmap* bitmap, int x, int width, int height);
    // Starts or stops the blinking and switches the lamp on or off; repaints on a visible change.
    void SetBlink(BOOL blinking, BOOL on);
    // The strip row that shows for the state.
    static int ImageRow(BOOL pressed, BOOL blinking, BOOL lit, BOOL on, int height);

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    UINT_PTR m_timer = 0;
    BOOL m_lit = FALSE;
    BOOL m_blinking = FALSE;
    BOOL m_on = TRUE;
    CBitmap* m_bitmap = nullptr; // not owned
    int m_x = 0;
    int m_width = 0;
    int m_height = 0;
};
