@echo off
rem Registers an installed MySQL or MariaDB ODBC driver for @VARNEL_TOOLS_BITS@-bit programs under the
rem name that the converters of this zip ask for, "MySQL ODBC 3.51 Driver": the same driver
rem and set-up files, under a second name. Run it as administrator. Nothing is downloaded.
rem   register-odbc-driver.cmd                   the first MySQL or MariaDB driver installed
rem   register-odbc-driver.cmd "DRIVER NAME"     that installed driver
setlocal EnableExtensions DisableDelayedExpansion
set "BITS=@VARNEL_TOOLS_BITS@"
rem The registry view of the programs of that bitness, whichever cmd.exe runs this.
set "VIEW=/reg:%BITS%"
set "ROOT=HKLM\SOFTWARE\ODBC\ODBCINST.INI"
set "WANTED=MySQL ODBC 3.51 Driver"

rem No blocks around echoed paths below: a ")" in "Program Files (x86)" would end them.
call :read_value "%WANTED%" Driver
if not defined VALUE goto :find_source
echo "%WANTED%" is registered already for %BITS%-bit programs: %VALUE%
exit /b 0

:find_source

set "SOURCE=%~1"
if not defined SOURCE call :first_installed
if not defined SOURCE (
    echo No MySQL or MariaDB ODBC driver is installed for %BITS%-bit programs, so nothing was
    echo registered. Install MariaDB Connector/ODBC or MySQL Connector/ODBC ^(%BITS%-bit^), then
    echo run this script again.
    exit /b 1
)
call :read_value "%SOURCE%" Driver
if defined VALUE goto :register
echo "%SOURCE%" is no ODBC driver installed for %BITS%-bit programs, so nothing was registered.
exit /b 1

:register
set "DRIVER=%VALUE%"
set "DRIVER_TYPE=%VALUE_TYPE%"
call :read_value "%SOURCE%" Setup
set "SETUP=%VALUE%"
set "SETUP_TYPE=%VALUE_TYPE%"

reg add "%ROOT%\%WANTED%" /v Driver /t %DRIVER_TYPE% /d "%DRIVER%" /f %VIEW% >nul 2>&1
if errorlevel 1 goto :denied
if not defined SETUP goto :listed
reg add "%ROOT%\%WANTED%" /v Setup /t %SETUP_TYPE% /d "%SETUP%" /f %VIEW% >nul 2>&1
if errorlevel 1 goto :denied
:listed
reg add "%ROOT%\ODBC Drivers" /v "%WANTED%" /t REG_SZ /d Installed /f %VIEW% >nul 2>&1
if errorlevel 1 goto :denied
echo Registered the driver "%SOURCE%" for %BITS%-bit programs under the name "%WANTED%":
echo     Driver=%DRIVER%
if not defined SETUP exit /b 0
echo     Setup=%SETUP%
exit /b 0

:denied
echo Could not write to %ROOT% ^(%BITS%-bit view^), so the driver is not registered: run this
echo script as administrator ^(right-click it, Run as administrator^).
exit /b 2

rem SOURCE := the first key under ROOT whose name holds MySQL or MariaDB and that names a
rem driver file (drivers that an installer left half removed have none).
:first_installed
for /f "delims=" %%K in ('reg query "%ROOT%" %VIEW% 2^>nul') do (
    call :consider "%%K"
    if defined SOURCE goto :eof
)
goto :eof

:consider
set "NAME=%~nx1"
if /i "%NAME%"=="%WANTED%" goto :eof
set "REST=%NAME:mysql=%"
set "REST=%REST:mariadb=%"
if "%REST%"=="%NAME%" goto :eof
call :read_value "%NAME%" Driver
if defined VALUE set "SOURCE=%NAME%"
goto :eof

rem VALUE, VALUE_TYPE := the value named %2 of the driver key %1 and its type; VALUE is
rem undefined when the key or its value is missing or empty.
:read_value
set "VALUE="
set "VALUE_TYPE="
for /f "tokens=1,2,*" %%A in ('reg query "%ROOT%\%~1" /v %2 %VIEW% 2^>nul') do (
    if /i "%%A"=="%2" (
        set "VALUE_TYPE=%%B"
        set "VALUE=%%C"
    )
)
goto :eof
