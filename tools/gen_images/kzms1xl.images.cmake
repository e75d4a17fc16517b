# The files of the "kzms1xl" image set, for kz_generated_images(). The
# KZMS-1 XL bundle ships all of them; the other editions ship their own
# background with the same strips (all but m_switch.png and s_switch.png).
set(KZ_KZMS1XL_STRIPS
  plexiglass_knob.png riffles_knob.png metal_switch.png light_switch.png led_indicator.png
  vu_top_needle.png vu_bottom_needle.png vu_red_button.png mnu_left.png mnu_right.png
  vu_in_button.png vu_out_button.png mnu_file.png mnu_preset.png btn_bypass.png btn_limiter_type.png)
set(KZ_KZMS1XL_IMAGES bg_kzms1xl.png m_switch.png s_switch.png ${KZ_KZMS1XL_STRIPS})
