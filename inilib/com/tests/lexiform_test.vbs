' Drives Lexiform.LexiformObject late-bound, as the server scripts that use it do, through the
' worked examples of readString and modString. Wine's cscript ends a script silently at an
' untrapped error, so every call runs under On Error Resume Next and each check looks at Err;
' the last line is a summary that the test runner insists on.
Option Explicit
On Error Resume Next

Dim crlf, lexiform, checks, failures
crlf = Chr(13) & Chr(10)
checks = 0
failures = 0

' In the tables "|" stands for CR LF and "~" for a lone LF.
Function Ini(pattern)
    Ini = Replace(Replace(pattern, "|", crlf), "~", Chr(10))
End Function

Function Shown(text)
    Shown = Replace(Replace(text, crlf, "|"), Chr(10), "~")
End Function

' Records one check; a pending error fails it.
Sub Check(what, passed)
    checks = checks + 1
    If Err.Number <> 0 Then
        failures = failures + 1
        WScript.Echo "FAIL " & what & ": error " & Hex(Err.Number) & " " & Err.Description
        Err.Clear
    ElseIf Not passed Then
        failures = failures + 1
        WScript.Echo "FAIL " & what
    End If
End Sub

Sub CheckText(what, actual, expected)
    Check what & " gives [" & Shown(actual) & "], expected [" & Shown(expected) & "]", _
          actual = expected
End Sub

Set lexiform = CreateObject("Lexiform.LexiformObject")
Check "CreateObject(""Lexiform.LexiformObject"")", IsObject(lexiform)
If IsObject(lexiform) Then
    RunReadExamples
    RunModExamples
    RunArgumentChecks
End If
WScript.Echo "lexiform-vbs: " & checks & " checks, " & failures & " failures"

' readString: input, key, section, value.
Sub RunReadExamples()
    Dim examples, example, value
    examples = Array( _
        Array("[a]|k=1|[b]|k=2", "k", "b", "2"), _
        Array("[a]|k=1|[b]|k=2", "k", "a", "1"), _
        Array("[a]|k=1", "k", "a", "1"), _
        Array("[a]|x=1|[b]|k=2", "k", "a", "2"), _
        Array("[a]|k=|m=2", "k", "a", ""), _
        Array("[a]|K=1", "k", "a", ""), _
        Array("[A]|k=1", "k", "a", ""), _
        Array("[a]|k = 1", "k", "a", ""), _
        Array("k=0|[a]|x=1", "k", "a", ""), _
        Array("[a]|k=1|k=2", "k", "a", "1"), _
        Array("[a]|k=a=b", "k", "a", "a=b"), _
        Array("[a]|mykey=5|key=7", "key", "a", "5"), _
        Array("[a]|keyboard=1|key=2", "key", "a", "oard=1"), _
        Array("[a]~k=1~m=2", "k", "a", "1~m=2"))
    For Each example In examples
        value = Empty
        value = lexiform.readString(Ini(example(0)), example(1), example(2))
        CheckText "readString(" & example(0) & ", " & example(1) & ", " & example(2) & ")", _
                  value, Ini(example(3))
    Next
End Sub

' modString: text before, new content, key, section, returned text, text written back.
' Empty lines inside a section do not stop a new key from being added behind its last line.
Sub RunModExamples()
    Dim examples, example, current, returned, what
    examples = Array( _
        Array("", "v", "k", "a", "|[a]|k=v", "|[a]|k=v"), _
        Array("[a]|k=1", "v", "m", "b", "[a]|k=1|[b]|m=v", "[a]|k=1|[b]|m=v"), _
        Array("[a]|k=1|", "v", "m", "b", "[a]|k=1|[b]|m=v", "[a]|k=1||[b]|m=v"), _
        Array("[a]|k=1|[b]|x=2", "9", "k", "a", "[a]|k=9|[b]|x=2", "[a]|k=9|[b]|x=2"), _
        Array("[a]|k=1|[b]|x=2", "", "k", "a", "[a]|[b]|x=2", "[a]||[b]|x=2"), _
        Array("[a]|x=2|k=1", "", "k", "a", "[a]|x=2|", "[a]|x=2|"), _
        Array("[a]|k=|m=2", "5", "k", "a", "[a]|k=5|m=2", "[a]|k=5|m=2"), _
        Array("[a]|k=1|[b]|x=2", "v", "m", "a", "[a]|k=1|m=v|[b]|x=2", "[a]|k=1|m=v|[b]|x=2"), _
        Array("[a]|k=1||[b]|x=2", "v", "m", "a", "[a]|k=1|m=v|[b]|x=2", "[a]|k=1||m=v|[b]|x=2"), _
        Array("[a]|k=1||||[b]", "v", "m", "a", "[a]|k=1|m=v||[b]", "[a]|k=1||m=v|||[b]"), _
        Array("[a]|k=1|||n=3|[b]", "v", "m", "a", "[a]|k=1||n=3|m=v|[b]", "[a]|k=1|||n=3|m=v|[b]"), _
        Array("[a]|k=1|[b]|x=2", "", "m", "a", "[a]|k=1|[b]|x=2", "[a]|k=1|[b]|x=2"), _
        Array("[a]|k=1|||[b]", "9", "k", "a", "[a]|k=9||[b]", "[a]|k=9|||[b]"))
    For Each example In examples
        what = "modString(" & example(0) & ", " & example(1) & ", " & example(2) & ", " & _
               example(3) & ")"
        ' A variable is passed by reference and receives the written text.
        current = Ini(example(0))
        returned = Empty
        returned = lexiform.modString(current, example(1), example(2), example(3))
        CheckText what & " returns", returned, Ini(example(4))
        CheckText what & " writes back", current, Ini(example(5))
        ' In parentheses it is an expression: the result alone carries the new text.
        current = Ini(example(0))
        returned = Empty
        returned = lexiform.modString((current), example(1), example(2), example(3))
        CheckText what & " in parentheses returns", returned, Ini(example(4))
        CheckText what & " in parentheses leaves the variable", current, Ini(example(0))
    Next

    ' Nothing to change: the variable is not written at all and stays Empty.
    current = Empty
    returned = lexiform.modString(current, "", "k", "a")
    CheckText "modString(Empty, , k, a) returns", returned, ""
    Check "modString(Empty, , k, a) leaves the variable Empty", IsEmpty(current)

    ' A call as a statement writes back too.
    current = Ini("[a]|k=1")
    lexiform.modString current, "2", "k", "a"
    CheckText "modString as a statement writes back", current, Ini("[a]|k=2")
End Sub

Sub RunArgumentChecks()
    Dim text, key, section, value, unset, refused
    text = Ini("[a]|k=1|[b]|k=2")
    key = "k"
    section = "b"
    value = lexiform.readString(text, key, section)
    CheckText "readString with variables", value, "2"
    Check "readString leaves its variables as they were", _
          text = Ini("[a]|k=1|[b]|k=2") And key = "k" And section = "b"

    value = lexiform.readString(Ini("[]|7=seven"), 7, Null)
    CheckText "readString with a number as key and Null as section", value, "seven"
    value = lexiform.readString(Ini("[]|k=1"), "k", unset)
    CheckText "readString with an Empty variable as section", value, "1"

    value = Empty
    value = lexiform.readString(lexiform, "k", "a")
    refused = Err.Number <> 0 And Err.Source = "Lexiform.LexiformObject"
    Err.Clear
    Check "readString refuses an object with Lexiform's error", refused And IsEmpty(value)
    text = Ini("[a]|k=1")
    value = lexiform.modString(text, Array("x"), "k", "a")
    refused = Err.Number <> 0 And Err.Source = "Lexiform.LexiformObject"
    Err.Clear
    Check "modString refuses an array and leaves the variable", refused And text = Ini("[a]|k=1")
End Sub
