// The service's bus interface, the one description of it: the objects
// register from it, and docs/dbus.md explains it.
#pragma once

namespace orv::linux_ {

// The well-known name clients call, subscribe to and watch. The bug report asks the bus daemon for
// this name's owner with the same text written out, so a change here has to be repeated there.
inline constexpr char kBusName[] = "org.orvane.Hid";
// The only object the client calls, and the only path its Message, ProfileChanged and
// PropertiesChanged subscriptions listen on.
inline constexpr char kObjectPath[] = "/org/orvane/Hid";
// Names the first interface block of kIntrospection. The client reads every property with GetAll
// on this interface, and its PropertiesChanged subscription matches this name as the signal's
// first argument, so changes on the simulator interface never reach it.
inline constexpr char kInterface[] = "org.orvane.Hid1";
// A second object with an interface of its own, the second block of kIntrospection; none of the
// client's calls here go to it.
inline constexpr char kSimulatorPath[] = "/org/orvane/Hid/Simulator";
inline constexpr char kSimulatorInterface[] = "org.orvane.Hid1.Simulator";

// The errors the service answers with.
inline constexpr char kErrorNotReady[] = "org.orvane.Hid1.Error.NotReady";
// The client turns NotReady into noService by comparing the remote error with that name written
// out in full. This error, Busy and any other remote error reach callers as ServiceReply::error,
// which is the message with the remote name stripped.
inline constexpr char kErrorInvalid[] = "org.orvane.Hid1.Error.InvalidArgs";
inline constexpr char kErrorBusy[] = "org.orvane.Hid1.Error.Busy";

// Signature letters follow D-Bus: u, t and x are 32-bit unsigned, 64-bit unsigned and 64-bit
// signed, y a byte, b a boolean, s a string, a{sv} a dictionary of variants, ay bytes and as a
// string list. Methods with an out argument reply "(b)", which the client's Call reads as queued;
// the rest reply "()" and leave queued false. The client also checks values itself: Slot must be
// below 6, UploadProgress at most 100, and ProfileNames must hold exactly 6 names.
inline constexpr char kIntrospection[] = R"(<node>
  <interface name="org.orvane.Hid1">
    <method name="Post">
      <arg direction="in" name="message" type="u"/>
      <arg direction="in" name="wparam" type="t"/>
      <arg direction="in" name="lparam" type="x"/>
    </method>
    <method name="Sync">
      <arg direction="in" name="code" type="u"/>
      <arg direction="in" name="value" type="x"/>
    </method>
    <method name="RegisterWindow">
      <arg direction="in" name="title" type="s"/>
    </method>
    <method name="UnregisterWindow">
      <arg direction="in" name="title" type="s"/>
    </method>
    <method name="SelectSlot">
      <arg direction="in" name="slot" type="y"/>
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="SwitchTemporarily">
      <arg direction="in" name="slot" type="y"/>
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="SwitchBack">
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="Upload">
      <arg direction="in" name="lighting" type="b"/>
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="UploadSlot">
      <arg direction="in" name="slot" type="y"/>
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="SelectAndUploadSlot">
      <arg direction="in" name="slot" type="y"/>
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="Reload">
      <arg direction="out" name="queued" type="b"/>
    </method>
    <method name="ReportForeground">
      <arg direction="in" name="source" type="s"/>
      <arg direction="in" name="window" type="a{sv}"/>
    </method>
    <method name="EndForeground">
      <arg direction="in" name="source" type="s"/>
    </method>
    <signal name="Message">
      <arg name="window" type="s"/>
      <arg name="message" type="u"/>
      <arg name="wparam" type="t"/>
      <arg name="lparam" type="x"/>
    </signal>
    <signal name="CopyData">
      <arg name="window" type="s"/>
      <arg name="id" type="t"/>
      <arg name="data" type="ay"/>
    </signal>
    <signal name="ProfileChanged">
      <arg name="slot" type="y"/>
    </signal>
    <property name="Slot" type="y" access="read"/>
    <property name="Plugged" type="b" access="read"/>
    <property name="FirmwareVersion" type="s" access="read"/>
    <property name="UploadProgress" type="y" access="read"/>
    <property name="PerAppSwitching" type="b" access="read"/>
    <property name="ForegroundSource" type="s" access="read"/>
    <property name="ForegroundWanted" type="b" access="read"/>
    <property name="KeyboardAccess" type="s" access="read"/>
    <property name="OtherKeyboards" type="s" access="read"/>
    <property name="CurrentProfile" type="s" access="read"/>
    <property name="ProfileNames" type="as" access="read"/>
    <property name="Activity" type="s" access="read"/>
  </interface>
  <interface name="org.orvane.Hid1.Simulator">
    <method name="Plug"/>
    <method name="Unplug"/>
    <method name="Report">
      <arg direction="in" name="usage" type="y"/>
      <arg direction="in" name="bytes" type="ay"/>
      <arg direction="out" name="delivered" type="b"/>
    </method>
    <method name="SetVersion">
      <arg direction="in" name="a" type="y"/>
      <arg direction="in" name="b" type="y"/>
    </method>
    <method name="SetSlot">
      <arg direction="in" name="slot" type="y"/>
    </method>
    <method name="Fail">
      <arg direction="in" name="count" type="u"/>
    </method>
  </interface>
</node>
)";

} // namespace orv::linux_
