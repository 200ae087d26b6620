@echo off
rem Installs velmora.exe, the program beside this script, as the Windows
rem service "Velmora": started with Windows, restarted after a failure, TCP
rem port 8080 open for private and domain networks, and started now.
rem Running it again replaces the service (after a move of the folder or a
rem new velmora.exe): uninstall-service.cmd removes the old one first.
rem Paths stay out of parenthesised blocks: a ")" in a folder name would
rem end the block.
setlocal
set "SERVICE=Velmora"
set "DISPLAY_NAME=Velmora weighing-station bridge"
set "RULE=Velmora HTTP (TCP 8080)"
set "EXE=%~dp0velmora.exe"

rem Administrator rights: fltmc needs them, and so does net session (the one
rem of the two that wine has; it fails where the Server service is off).
fltmc >nul 2>&1
if not errorlevel 1 goto admin
net session >nul 2>&1
if errorlevel 1 goto not_admin
:admin
if not exist "%EXE%" goto no_exe

sc query "%SERVICE%" >nul 2>&1
if errorlevel 1 goto create
echo The service "%SERVICE%" exists: replacing it.
call "%~dp0uninstall-service.cmd"
if errorlevel 1 goto failed_replace
:create
echo Creating the service "%SERVICE%" for %EXE%
sc create "%SERVICE%" binPath= "\"%EXE%\"" start= auto DisplayName= "%DISPLAY_NAME%" >nul
if errorlevel 1 goto failed_service

sc description "%SERVICE%" "Bridges apps on the local network to the station's scales and cameras (HTTP, port 8080)." >nul
echo Setting restart after a failure: after 5 s, 10 s, then every minute
sc failure "%SERVICE%" reset= 86400 actions= restart/5000/restart/10000/restart/60000 >nul
if errorlevel 1 goto failed_restart
rem Also restart when the service stops with an error (it could not listen).
sc failureflag "%SERVICE%" 1 >nul 2>&1

echo Allowing TCP port 8080 in through the firewall for private and domain networks
netsh advfirewall firewall delete rule name="%RULE%" >nul 2>&1
netsh advfirewall firewall add rule name="%RULE%" dir=in action=allow protocol=TCP localport=8080 profile=private,domain >nul
if errorlevel 1 goto failed_firewall

echo Starting the service
sc start "%SERVICE%" >nul
if errorlevel 1 goto failed_start
set /a TRIES=0
:wait
call :state
if "%STATE%"=="RUNNING" goto running
if "%STATE%"=="STOPPED" goto stopped
set /a TRIES+=1
if %TRIES% geq 60 goto slow
ping -n 2 127.0.0.1 >nul
goto wait

:running
echo Done: the service "%SERVICE%" is running and starts with Windows.
exit /b 0

:not_admin
echo Please run this script as administrator: right-click it and choose
echo "Run as administrator", or start it from an administrator command prompt.
exit /b 1
:no_exe
echo Failed: velmora.exe must be in the same folder as this script: %EXE%
exit /b 1
:failed_replace
echo Failed: the existing service could not be removed.
exit /b 1
:failed_service
echo Failed: the service could not be created, error %ERRORLEVEL%.
exit /b 1
:failed_restart
echo Failed: the restart actions could not be set, error %ERRORLEVEL%.
exit /b 1
:failed_firewall
echo Failed: the firewall rule could not be added, error %ERRORLEVEL%.
exit /b 1
:failed_start
echo Failed: the service did not start, error %ERRORLEVEL%. See the log file beside velmora.exe.
exit /b 1
:stopped
echo Failed: the service stopped while starting. See the log file beside velmora.exe.
exit /b 1
:slow
echo Failed: the service is still starting after a minute. See the log file beside velmora.exe.
exit /b 1

rem Sets STATE to the service's state word (RUNNING, STOPPED, ...), or to
rem nothing when there is no such service.
:state
set "STATE="
for /f "tokens=1,4" %%a in ('sc query "%SERVICE%"') do if "%%a"=="STATE" set "STATE=%%b"
exit /b 0
