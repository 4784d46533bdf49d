<%@ Language=VBScript %>
<%
  ' The entry page of the catalog: the request front end collects the
  ' parameters, checks the session and writes the rendered page.
  Set oxQEL = Server.CreateObject("xQELASPServer.xQELAdapter")
  oxQEL.XML_Execute
%>
