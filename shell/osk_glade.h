// The keypad window as a GtkBuilder document, kept inside the program so
// the keypad needs no file beside the binary.
#pragma once

// Describes the keypad that build_keypad parses and wires up by id. It needs window1 and lb_input,
// or no keypad opens; a missing bt_ id from kKeys is logged and that key stays dead. The keys sit
// in a four by four table where bt_0 spans two columns and bt_ok two rows, so a new key needs a
// free cell. window1 is not marked visible, so it stays hidden until gtk_osk_set_target shows it.
// The XML declaration must directly follow the opening delimiter, and markup inside labels stays
// escaped because it is XML text.
inline constexpr char osk_glade[] = R"glade(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <requires lib="gtk+" version="2.24"/>
  <object class="GtkWindow" id="window1">
    <child>
      <object class="GtkFrame" id="frame1">
        <property name="visible">True</property>
        <property name="border_width">5</property>
        <property name="label_xalign">0</property>
        <property name="shadow_type">etched-out</property>
        <child>
          <object class="GtkVBox" id="vbox1">
            <property name="visible">True</property>
            <property name="border_width">10</property>
            <child>
              <object class="GtkEventBox" id="eventbox1">
                <property name="visible">True</property>
                <property name="height_request">24</property>
                <child>
                  <object class="GtkLabel" id="lb_input">
                    <property name="visible">True</property>
                    <property name="xalign">0.9</property>
                    <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;&lt;u&gt;0&lt;/u&gt;&lt;/b&gt;&lt;/span&gt;</property>
                    <property name="use_markup">True</property>
                  </object>
                </child>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">True</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkTable" id="table1">
                <property name="visible">True</property>
                <property name="n_rows">4</property>
                <property name="n_columns">4</property>
                <child>
                  <object class="GtkButton" id="bt_7">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_7">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;7&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">0</property>
                    <property name="right_attach">1</property>
                    <property name="top_attach">0</property>
                    <property name="bottom_attach">1</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_8">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_8">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;8&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">1</property>
                    <property name="right_attach">2</property>
                    <property name="top_attach">0</property>
                    <property name="bottom_attach">1</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_9">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_9">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;9&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">2</property>
                    <property name="right_attach">3</property>
                    <property name="top_attach">0</property>
                    <property name="bottom_attach">1</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_ac">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <property name="tooltip_markup">&lt;span font_desc="11"&gt;All clear&lt;/span&gt;</property>
                    <child>
                      <object class="GtkLabel" id="lb_ac">
                        <property name="visible">True</property>
                        <property name="label">&lt;span font_desc="10" foreground="darkred"&gt;&lt;b&gt;AC&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">3</property>
                    <property name="right_attach">4</property>
                    <property name="top_attach">0</property>
                    <property name="bottom_attach">1</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_4">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_4">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;4&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">0</property>
                    <property name="right_attach">1</property>
                    <property name="top_attach">1</property>
                    <property name="bottom_attach">2</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_5">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_5">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;5&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">1</property>
                    <property name="right_attach">2</property>
                    <property name="top_attach">1</property>
                    <property name="bottom_attach">2</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_6">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_6">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;6&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">2</property>
                    <property name="right_attach">3</property>
                    <property name="top_attach">1</property>
                    <property name="bottom_attach">2</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_can">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_can">
                        <property name="visible">True</property>
                        <property name="label">&lt;span font_desc="10" foreground="darkred"&gt;&lt;b&gt;CANCEL&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">3</property>
                    <property name="right_attach">4</property>
                    <property name="top_attach">1</property>
                    <property name="bottom_attach">2</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_1">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_1">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;1&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">0</property>
                    <property name="right_attach">1</property>
                    <property name="top_attach">2</property>
                    <property name="bottom_attach">3</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_2">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_2">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;2&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">1</property>
                    <property name="right_attach">2</property>
                    <property name="top_attach">2</property>
                    <property name="bottom_attach">3</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_3">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_3">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;3&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">2</property>
                    <property name="right_attach">3</property>
                    <property name="top_attach">2</property>
                    <property name="bottom_attach">3</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_ok">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_ok">
                        <property name="visible">True</property>
                        <property name="label">&lt;span font_desc="10" foreground="darkgreen"&gt;&lt;b&gt;OK&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">3</property>
                    <property name="right_attach">4</property>
                    <property name="top_attach">2</property>
                    <property name="bottom_attach">4</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_0">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_0">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;0&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">0</property>
                    <property name="right_attach">2</property>
                    <property name="top_attach">3</property>
                    <property name="bottom_attach">4</property>
                  </packing>
                </child>
                <child>
                  <object class="GtkButton" id="bt_dot">
                    <property name="visible">True</property>
                    <property name="can_focus">True</property>
                    <property name="receives_default">True</property>
                    <child>
                      <object class="GtkLabel" id="lb_dot">
                        <property name="visible">True</property>
                        <property name="width_request">20</property>
                        <property name="height_request">20</property>
                        <property name="label">&lt;span font_desc="14"&gt;&lt;b&gt;.&lt;/b&gt;&lt;/span&gt;</property>
                        <property name="use_markup">True</property>
                      </object>
                    </child>
                  </object>
                  <packing>
                    <property name="left_attach">2</property>
                    <property name="right_attach">3</property>
                    <property name="top_attach">3</property>
                    <property name="bottom_attach">4</property>
                  </packing>
                </child>
              </object>
              <packing>
                <property name="expand">True</property>
                <property name="fill">True</property>
                <property name="position">1</property>
              </packing>
            </child>
          </object>
        </child>
        <child type="label">
          <object class="GtkLabel" id="lb_title">
            <property name="visible">True</property>
            <property name="label">&lt;span font_desc="12" foreground="blue"&gt;&lt;b&gt;On Screen Keyboard&lt;/b&gt;&lt;/span&gt;</property>
            <property name="use_markup">True</property>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>
)glade";
